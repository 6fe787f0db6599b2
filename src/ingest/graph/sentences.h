// The Microsoft Graph source's sentences, in one place. Each is an fmt
// template; what fills each {} is said beside it.
#pragma once

#include <string_view>

namespace ovel::ingest::graph::sentence {

// The HTTP client's error text, or kNotGraphLink.
inline constexpr std::string_view kCannotReach = "could not reach Microsoft Graph: {}";
inline constexpr std::string_view kNotGraphLink = "the link to the next page does not lead to Microsoft Graph";
inline constexpr std::string_view kStopped = "the mail read was stopped";
// The number of pauses (2).
inline constexpr std::string_view kStillThrottling =
    "Microsoft Graph is still throttling this mailbox after {} pauses; this pass stops here and the next one retries.";
// The seconds asked for.
inline constexpr std::string_view kThrottledTooLong =
    "Microsoft Graph is throttling this mailbox and asked for {} seconds, longer than one pass will wait; the next "
    "pass retries.";
inline constexpr std::string_view kRefusedAfterRefresh =
    "Microsoft Graph refused this request even after a fresh sign-in token.";
// The status ("403 Forbidden"), then the trimmed body's first 300 characters.
inline constexpr std::string_view kRefused = "Microsoft Graph refused the request ({}): {}";
inline constexpr std::string_view kRefusedSilently = "Microsoft Graph refused the request ({}), without saying why.";
// The refusal, then the folder's name.
inline constexpr std::string_view kRefusedAfterRestart =
    "{} \u2014 and this pass had already restarted the {} sync from the beginning.";
// The folder's name.
inline constexpr std::string_view kRestarted =
    "restarted the {} sync from the beginning (Microsoft had expired its sync token)";
// The JSON reader's error text.
inline constexpr std::string_view kUnreadableCursor = "could not read the stored Graph cursor: {}";
inline constexpr std::string_view kUnreadableReply = "could not read Microsoft Graph's reply: {}";
// A page or a message past its cap ("32 MiB").
inline constexpr std::string_view kTooLong =
    "Microsoft Graph's reply went past {} without ending, so Ovel stopped reading it.";
inline constexpr std::string_view kCannotWriteCursor = "could not encode the Graph cursor: {}";
// The whole index id.
inline constexpr std::string_view kNotOurId = "'{}' is not a Graph id for this account";
inline constexpr std::string_view kNoBody = "Microsoft Graph's reply for '{}' carried no body";
// A listed message the index cannot file, as the founder reads it in the
// list of messages left out; the received time as Graph gave it (cut).
inline constexpr std::string_view kLeftOutNoSender = "Microsoft Graph gave no sender address for it";
inline constexpr std::string_view kLeftOutNoReceived = "Microsoft Graph gave no received time for it";
inline constexpr std::string_view kLeftOutBadReceived = "Microsoft Graph gave a received time that does not read: '{}'";
// The signed-in user's reply named no address.
inline constexpr std::string_view kNoAddressForAccount = "Microsoft Graph did not return an address for this account";

}  // namespace ovel::ingest::graph::sentence
