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

}  // namespace ovel::harness::sentence
