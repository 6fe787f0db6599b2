// The local model server's base address, from OLLAMA_HOST. Every part of the
// program that talks to the server takes the address from here and appends
// the API path ("{}/api/tags").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovel {

// ollama::base_address of the environment's OLLAMA_HOST (unset, or not
// UTF-8, counts as none). Never fails.
std::string ollama_base();

namespace ollama {

// The server's default address and port.
inline constexpr std::string_view kDefaultBase = "http://127.0.0.1:11434";
inline constexpr std::string_view kDefaultPort = "11434";

// The base address for a value of OLLAMA_HOST: none or blank (after trimming
// white space) gives kDefaultBase; otherwise the trimmed value without its
// trailing '/', with "http://" in front when it has no "://", and with port
// 11434 when it names none. The server's own default port is meant there,
// never the scheme's: "localhost" is "http://localhost:11434",
// "http://box:8080/" is "http://box:8080".
std::string base_address(std::optional<std::string_view> ollama_host);

}  // namespace ollama
}  // namespace ovel
