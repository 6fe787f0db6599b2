// The bearer token, the forced renewal, the refresh-token grant and the
// erase of a refused session (session.h).
#include "auth/session.h"

#include <cassert>

#include <fmt/format.h>

#include "auth/sentences.h"
#include "auth/sign_in.h"
#include "auth/token_endpoint.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "text/json_record.h"

namespace ovel::auth {
namespace {

// The format string is checked at run time, so a sentence with more placeholders than arguments
// throws fmt::format_error here instead of failing to compile.
template <class... Args>
std::string say(std::string_view sentence, Args&&... args) {
  return fmt::format(fmt::runtime(sentence), std::forward<Args>(args)...);
}

// Turns the lock's plain string failure into AuthError::other, so that a stopped wait is not taken
// for a signed-out session.
AuthResult<RenewalHold> hold(AuthState& state, std::stop_token stop) {
  auto h = state.hold_renewal(std::move(stop));
  if (!h) return std::unexpected(AuthError::other(std::move(h.error())));
  return std::move(*h);
}

}  // namespace

AuthResult<std::string> access_token(AuthState& state, std::stop_token stop) {
  auto tokens = read_or_say_why(state.keychain_wait());
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  if (fresh(*tokens)) return std::move(tokens->access_token);

  // `stop` is copied here because the renewal below still needs it.
  auto held = hold(state, stop);
  if (!held) return std::unexpected(std::move(held.error()));
  // Another caller may have renewed while this one waited.
  auto again = read_or_say_why(state.keychain_wait());
  if (!again) return std::unexpected(std::move(again.error()));
  // For example, A and B both find the token stale and A gets the lock. B wakes once A has stored
  // its token, reads that one as fresh here and sends no request.
  if (fresh(*again)) return std::move(again->access_token);
  // Passes the second read, not the first: the refresh token in `tokens` may have been replaced
  // during the wait.
  return renew(*held, *again, state.keychain_wait(), std::move(stop));
}

AuthResult<std::string> refreshed_access_token(AuthState& state, std::stop_token stop) {
  // The lock comes before the read, so the refresh token sent is the one the previous holder left
  // in the item.
  auto held = hold(state, stop);
  if (!held) return std::unexpected(std::move(held.error()));
  auto tokens = read_or_say_why(state.keychain_wait());
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return renew(*held, *tokens, state.keychain_wait(), std::move(stop));
}

AuthResult<std::string> renew(const RenewalHold& hold, const Tokens& stored, std::chrono::nanoseconds keychain_wait,
                              std::stop_token stop) {
  if (stored.refresh_token.empty()) return std::unexpected(AuthError::not_signed_in(std::string(sentence::kExpired)));
  const Form form = {
      {"grant_type", "refresh_token"},
      {"refresh_token", stored.refresh_token},
      {"client_id", std::string(kClientId)},
  };
  auto answer = post_token(form, std::move(stop));
  if (!answer) {
    const TokenEndpointError& e = answer.error();
    // A failure without an OAuth code, such as a lost connection, does not match and falls through
    // to the answer that keeps the session.
    if (e.code == "invalid_grant") {
      clear_if_credential_is(hold, stored.refresh_token, keychain_wait);
      return std::unexpected(AuthError::not_signed_in(say(sentence::kExpiredBecause, e.message)));
    }
    return std::unexpected(AuthError::other(say(sentence::kRenewalFailed, e.message)));
  }
  Tokens renewed = std::move(*answer);
  // post_token gives an empty string when the reply had no refresh token. Storing that would make
  // the next renewal stop at the empty check above, although the old token may still work.
  if (renewed.refresh_token.empty()) renewed.refresh_token = stored.refresh_token;
  if (auto s = store(renewed); !s) return std::unexpected(AuthError::other(std::move(s.error())));
  return std::move(renewed.access_token);
}

void clear_if_credential_is(const RenewalHold& hold, std::string_view refresh_token,
                            std::chrono::nanoseconds keychain_wait) {
  assert(hold.holds());
  (void)hold;
  // One hold of the gate from the read to the erase: even a job that runs on
  // past the wait cannot erase a session stored after its comparison.
  (void)blocking_with_keychain_timeout(
      [refused = std::string(refresh_token)] {
        if (hosts::local_only()) return false;
        const keychain::GateHold gate = keychain::hold_gate();
        auto value = keychain::read_locked(gate, kTokenService, kTokenAccount);
        if (!value || !*value) return false;
        auto tokens = text::read_json<Tokens>(**value);
        // An item that cannot be parsed is left in place, as is one with another token.
        if (!tokens || tokens->refresh_token != refused) return false;
        return keychain::erase_locked(gate, kTokenService, kTokenAccount).has_value();
      },
      keychain_wait);
}

}  // namespace ovel::auth
