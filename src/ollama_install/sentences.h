// The sentences of installing the local model server, as the founder sees
// them in the server's status.
#pragma once

#include <string_view>

namespace ovel::ollama::sentence {

inline constexpr std::string_view kNoChecksum =
    "this build of Ovel has no checksum for the Ollama download, so it will not install it";
inline constexpr std::string_view kCouldNotDownload = "could not download Ollama: {}";
inline constexpr std::string_view kServerSaid = "could not download Ollama: the server said {}";
inline constexpr std::string_view kCutOff = "the download was cut off: {}";
inline constexpr std::string_view kEndedEarly = "the download ended early";
// A download past its ceiling ("8192 MiB").
inline constexpr std::string_view kTooLarge = "the download went past {} without ending, so Ovel stopped it";
inline constexpr std::string_view kMismatch =
    "the downloaded Ollama does not match the copy Ovel expects, so Ovel deleted it";
inline constexpr std::string_view kCouldNotUnpack = "could not unpack Ollama: {}";
inline constexpr std::string_view kNoProgram = "the download did not contain bin/ollama";
inline constexpr std::string_view kNotFoundAfter =
    "Ollama was installed but Ovel cannot find it. Open it once from your applications.";
// An address the download may not use: not https, and not this machine's
// under a test's override.
inline constexpr std::string_view kNotHttps = "could not download Ollama: {} is not an https address";

}  // namespace ovel::ollama::sentence
