// The sentences of problem reports, in one place.
#pragma once

#include <string_view>

namespace ovel::report::sentence {

// Holds the texts a report can fail with: the first is the error for a blank message, the others
// become an Outcome's `why`. Those with a `{}` are format strings, while the rest are copied
// unformatted, so a brace added to them would be shown as it is.
inline constexpr std::string_view kNeedsSentence = "A report needs at least a sentence.";
inline constexpr std::string_view kTooSlow = "The server took too long to answer. Copy the report instead.";
inline constexpr std::string_view kOffline =
    "Could not reach the Ovel API \u2014 this machine may be offline. Copy the report instead.";
// Takes exactly one argument, the client's error text.
inline constexpr std::string_view kSendFailed = "The send failed ({}). Copy the report instead.";
inline constexpr std::string_view kSession =
    "The server did not accept this session. Sign in again, or copy the report instead.";
inline constexpr std::string_view kNoEndpoint = "The server has no report endpoint yet (404). Copy the report instead.";
inline constexpr std::string_view kTooLarge =
    "The report was too large for the server. Untick the diagnostics and try again, or copy it.";
inline constexpr std::string_view kPause =
    "The server asked for a pause (too many reports). Try again in a minute, or copy it.";
// The fallback for statuses without their own sentence: 503 gives "The server answered 503."
inline constexpr std::string_view kAnswered = "The server answered {}. Copy the report instead.";

}  // namespace ovel::report::sentence
