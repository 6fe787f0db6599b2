// The one-shot model calls' sentences, in one place.
#pragma once

#include <string_view>

namespace ovel::model::sentence {

// The local route (a request that could not be sent is told by the ollama
// module). {} the model asked for; the limit in seconds and the HTTP
// client's text; the status line and the trimmed body; the reader's reason.
inline constexpr std::string_view kLocalTimedOut =
    "the local model did not answer within {}s. It may still be loading a large model, or this machine may "
    "have slept while it was thinking \u2014 Ovel will try the conversation again on the next pass. ({})";
inline constexpr std::string_view kNotPulled = "Ollama does not have `{}`. Run `ollama pull {}`.";
inline constexpr std::string_view kLocalStatus = "Ollama returned {}: {}";
inline constexpr std::string_view kLocalUnreadable = "could not read Ollama's answer: {}";
// The most an answer may hold ("16 MiB").
inline constexpr std::string_view kLocalTooLong = "Ollama's answer went past {} without ending, so Ovel stopped it.";
inline constexpr std::string_view kReturnedNothing = "{} returned nothing";

// The cloud relay.
inline constexpr std::string_view kNoSession = "Ovel needs a signed-in session and this call has none.";
inline constexpr std::string_view kOvelReturnedNothing = "Ovel returned nothing";
// Between the system prompt and the prompt in the relay's one message.
inline constexpr std::string_view kSystemSeparator = "\n\n---\n\n";

// The paid routes, given a route that is not one of them: its name.
inline constexpr std::string_view kNotPaid = "{} is not a paid route";

// The debug row's model of a failed call whose request named none.
inline constexpr std::string_view kRouteDefault = "(route default)";
// A call abandoned through its stop token; nobody reads it.
inline constexpr std::string_view kStopped = "stopped";

}  // namespace ovel::model::sentence
