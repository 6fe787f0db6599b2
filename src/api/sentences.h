// The vendor APIs' sentences, in one place. The first placeholder is always
// the vendor's display name ("Anthropic", "OpenAI").
#pragma once

#include <string_view>

namespace ovel::api::sentence {

// The status of a refused request: display name, then (trouble) the status
// number, then the detail.
inline constexpr std::string_view kRefusedKey = "{} refused the saved key. Check it in Integrations \u203a AI. ({})";
inline constexpr std::string_view kNoCredit = "{} says this key has no credit left. ({})";
inline constexpr std::string_view kLimited = "{} is limiting this key right now. Try again shortly. ({})";
inline constexpr std::string_view kTrouble = "{} is having trouble right now ({}). ({})";
inline constexpr std::string_view kReturned = "{} returned {}: {}";

// No answer: display name, seconds, the transport's text.
inline constexpr std::string_view kNoAnswerWithin = "{} did not answer within {}s. ({})";
inline constexpr std::string_view kUnreachable = "Could not reach {}. Are you online? ({})";

// The one-shot call: display name; display name and the parser's reason;
// the model sent.
inline constexpr std::string_view kNoKey = "No {} key is saved. Add one in Integrations \u203a AI.";
inline constexpr std::string_view kUnreadable = "could not read {}'s answer: {}";
inline constexpr std::string_view kReturnedNothing = "{} returned nothing";
// An answer past the cap of a model answer ("16 MiB").
inline constexpr std::string_view kAnswerTooLong = "{}'s answer went past {} without ending, so Ovel stopped it.";
// A call abandoned through its stop token; nobody reads it.
inline constexpr std::string_view kStopped = "stopped";

// A streamed round's failure events.
inline constexpr std::string_view kEventError = "{}: {}";
inline constexpr std::string_view kProviderError = "the provider reported an error";
inline constexpr std::string_view kOpenAiUnfinished = "OpenAI could not finish the answer";

}  // namespace ovel::api::sentence
