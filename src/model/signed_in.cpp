// The cloud relay's session from the sign-in state (signed_in.h).
#include "model/signed_in.h"

#include "auth/session.h"

namespace ovel::model {

Session signed_in(auth::AuthState& state) {
  return {[&state](std::stop_token stop) -> std::expected<std::string, Session::Refusal> {
    auto token = auth::access_token(state, stop);
    if (!token) {
      return std::unexpected(
          Session::Refusal{token.error().kind == auth::AuthError::NotSignedIn, std::move(token.error().message)});
    }
    return std::move(*token);
  }};
}

}  // namespace ovel::model
