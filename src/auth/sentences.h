// The cloud session's sentences, in one place: the sign-in's, the stored
// session's and the token endpoint's. Placeholders are filled with
// fmt::format(fmt::runtime(...)).
#pragma once

#include <string>
#include <string_view>

namespace ovel::auth::sentence {

// Reading the browser's return.
inline constexpr std::string_view kNoQuery = "the callback carried no query string";
inline constexpr std::string_view kRefusedAtSignIn = "{}: {}";  // the error, then its description
inline constexpr std::string_view kMissingCodeOrState = "the callback was missing its code or state";

// Claiming the pending sign-in.
inline constexpr std::string_view kNothingPending = "no sign-in was in progress";
inline constexpr std::string_view kOtherSignIn = "this callback does not match the sign-in that was started";

// The stored session.
inline constexpr std::string_view kNotSignedIn = "not signed in";
inline constexpr std::string_view kExpired = "this session has expired. Sign in again.";
inline constexpr std::string_view kExpiredBecause = "this session has expired. Sign in again. ({})";
inline constexpr std::string_view kRenewalFailed =
    "could not reach Ovel to renew the session \u2014 the sign-in on this computer is kept, try again shortly. ({})";
// The keyring did not answer within the wait; begins with
// store::kCredentialNotReleased, as the mail credential's sentence does.
std::string credential_not_released();
// A wait for the renewal lock that its caller stopped.
inline constexpr std::string_view kStopped = "stopped";

// The token endpoint.
inline constexpr std::string_view kUnreachable = "could not reach Ovel: {}";
inline constexpr std::string_view kRefusedSaying = "Ovel refused the sign-in ({}): {}";
inline constexpr std::string_view kServiceFailed =
    "Ovel's sign-in service failed ({}). This is a fault on Ovel's side, not your account \u2014 nothing you can "
    "change here will fix it. Try again shortly.";
inline constexpr std::string_view kRefusedSilently = "Ovel refused the sign-in ({}), without saying why.";
inline constexpr std::string_view kUnreadableReply = "could not read Ovel's reply: {}";

// The token endpoint's notes in the debug log (never a form or a body).
inline constexpr std::string_view kOAuthErrorNote = "oauth error: {}";
inline constexpr std::string_view kNoOAuthErrorNote = "refused without an oauth error code";

}  // namespace ovel::auth::sentence
