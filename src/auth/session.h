// A valid bearer token for every call to the Ovel API, and the renewal that
// keeps one at hand.
//
//   auto token = auth::access_token(state, stop);
//   if (!token) return cloud::to_cloud_error(token.error());
//   request.secret_header("Authorization", "Bearer " + *token);
//
// A token with more than 60 seconds left is used as it is stored, with no
// lock. A stale one is renewed with the refresh token under the renewal lock,
// re-read after the wait, so that callers who find it stale at the same
// moment cause one renewal between them.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "auth/tokens.h"

namespace ovel::auth {

// The stored access token while fresh, else a renewed one. Every call reads
// the item (behind the state's keychain wait); a reader's failure is
// answered unchanged and takes no lock. After the lock's wait the item is
// read again, and a token another caller renewed meanwhile is answered
// without a request.
[[nodiscard]] AuthResult<std::string> access_token(AuthState& state, std::stop_token stop = {});

// A freshly renewed access token whatever the stored expiry says (after the
// API said the session is not signed in): two calls renew twice.
[[nodiscard]] AuthResult<std::string> refreshed_access_token(AuthState& state, std::stop_token stop = {});

// The refresh-token grant for `stored`, under the renewal lock:
// - an empty refresh token: NotSignedIn "this session has expired. Sign in
//   again." without a request;
// - refused with "invalid_grant": the item is erased if it still holds this
//   refresh token (clear_if_credential_is), and NotSignedIn with the
//   endpoint's sentence;
// - any other failure: Other "could not reach Ovel to renew the session …",
//   the item kept;
// - success: the new tokens (the old refresh token when the answer had none)
//   stored, and their access token answered; a failed store is Other with the
//   keychain's sentence, the item keeping the old session.
[[nodiscard]] AuthResult<std::string> renew(const RenewalHold& hold, const Tokens& stored,
                                            std::chrono::nanoseconds keychain_wait = kKeychainWait,
                                            std::stop_token stop = {});

// Erases the item if it still holds `refresh_token` (byte for byte), reading,
// comparing and erasing under one hold of the keychain's gate, behind the
// bounded wait; what it did, or that the wait ran out, is not answered. An
// item a sign-in or another renewal replaced stays.
void clear_if_credential_is(const RenewalHold& hold, std::string_view refresh_token,
                            std::chrono::nanoseconds keychain_wait = kKeychainWait);

}  // namespace ovel::auth
