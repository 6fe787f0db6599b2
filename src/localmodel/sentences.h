// The local mail model's sentences, in one place.
#pragma once

#include <string_view>

namespace ovel::localmodel::sentence {

// The model list ("Ollama is not running at {}" is the server's own,
// ollama/sentences.h). {} the status line; the reader's reason.
inline constexpr std::string_view kTagsStatus = "Ollama returned {} from /api/tags";
inline constexpr std::string_view kTagsUnreadable = "unexpected /api/tags response: {}";
// A model list past its cap ("4 MiB").
inline constexpr std::string_view kTagsTooLong =
    "Ollama's model list went past {} without ending, so Ovel stopped reading it.";

// {} the model being fetched.
inline constexpr std::string_view kDownloading =
    "no local model for reading mail yet; downloading {} (llama3.1:8b is used instead whenever it is installed)";

// The pull. {} the status line and the body; the HTTP client's text.
inline constexpr std::string_view kPullStatus = "Ollama returned {}: {}";
inline constexpr std::string_view kStalled = "the download stalled: {}";
inline constexpr std::string_view kUnfinished = "Ollama stopped before the download finished";
// A progress stream past its bounds: the longest line ("1 MiB"); the most
// parts a model is made of.
inline constexpr std::string_view kProgressTooLong =
    "Ollama sent a progress line longer than {} without ending it, so Ovel stopped the download";
inline constexpr std::string_view kTooManyLayers =
    "Ollama's download named more than {} parts, more than any model has, so Ovel stopped it";
// A pull abandoned through its stop token.
inline constexpr std::string_view kStopped = "stopped";

// The bootstrap's stored failure ({} the model, the sentence) and its line
// on standard error after a pull ({} the model).
inline constexpr std::string_view kCouldNotDownload = "could not download {}: {}";
inline constexpr std::string_view kPulledLine = "pulled {} for the mail passes\n";

}  // namespace ovel::localmodel::sentence
