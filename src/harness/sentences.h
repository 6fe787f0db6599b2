// The streamed round's failure sentences, in one place.
#pragma once

#include <string_view>

namespace ovel::harness::sentence {

// The local server: the request's URL and the transport's text; the status
// line ("404 Not Found") and the trimmed body; the transport's text.
inline constexpr std::string_view kCannotReachOllama = "cannot reach Ollama at {}: {}";
inline constexpr std::string_view kOllamaReturned = "Ollama returned {}: {}";
inline constexpr std::string_view kStreamBroke = "stream broke: {}";

// A vendor ("Anthropic", "OpenAI"): the transport's text; nothing more.
inline constexpr std::string_view kStoppedAnswering = "{} stopped answering: {}";
inline constexpr std::string_view kUnfinished = "{} ended the answer without finishing it.";

// Either road, past a bound of its own (the peer's name, "Ollama" on the
// local one, then the bound: "1 MiB", "16 MiB", "15 minutes").
inline constexpr std::string_view kLineTooLong =
    "{} sent a line longer than {} without ending it, so Ovel stopped reading the answer.";
inline constexpr std::string_view kEventTooLong =
    "{} sent an event longer than {} without ending it, so Ovel stopped reading the answer.";
inline constexpr std::string_view kAnswerTooLong = "{}'s answer went past {} without ending, so Ovel stopped it.";
inline constexpr std::string_view kAnswerTooSlow = "{}'s answer did not finish within {}, so Ovel stopped it.";

}  // namespace ovel::harness::sentence
