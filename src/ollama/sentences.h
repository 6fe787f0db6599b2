// The local model server link's sentences, in one place. A stored failure
// begins in lower case; the one returned to the caller begins with a capital.
#pragma once

#include <string_view>

namespace ovel::ollama::sentence {

// {} the base address.
inline constexpr std::string_view kNotAnswering = "Ollama at {} is not answering.";
// The server's absence, as every place that names it says it: the link
// itself, the mail model's list of models and the route picker's
// readiness. {} the base address.
inline constexpr std::string_view kNotRunning = "Ollama is not running at {}";
inline constexpr std::string_view kNotInstalled = "Ollama is not installed on this computer.";
// What to do when it is not installed: in a build with a download, and in
// one without (the README's way in: a program on the PATH, or OLLAMA_HOST).
inline constexpr std::string_view kInstallInOneClick = "Set up can install it in one click.";
inline constexpr std::string_view kInstallByHand =
    "Put the ollama program on your PATH and Ovel starts it when it needs it, or point Ovel at a server that runs "
    "elsewhere with OLLAMA_HOST.";
// The not-installed sentence and what to do.
inline constexpr std::string_view kNotInstalledThen = "{} {}";
// A request that could not be sent: {} the base address where there is
// one, then the transport's own words.
inline constexpr std::string_view kNotAnsweringBecause =
    "Ollama is not answering at {}. Start it, or choose another model. ({})";
// The not-installed sentence, then the transport's own words.
inline constexpr std::string_view kNotInstalledBecause = "{} ({})";
inline constexpr std::string_view kTryAgainShortly =
    "Ollama is installed but did not start. Ovel will try again shortly.";
// {} the system's error.
inline constexpr std::string_view kCouldNotStart = "Could not start Ollama: {}";
inline constexpr std::string_view kCouldNotStartStored = "could not start Ollama: {}";
inline constexpr std::string_view kDidNotAnswer = "Ollama was started but did not answer within 30 seconds.";
// A start abandoned through its stop token; nobody waits for the sentence.
inline constexpr std::string_view kStopped = "stopped";

// Lines written to standard error: a failure that must not change the
// caller's outcome, and a server the program started.
inline constexpr std::string_view kLogLine = "ollama: {}\n";
inline constexpr std::string_view kStartedLine = "started Ollama ({})\n";

}  // namespace ovel::ollama::sentence
