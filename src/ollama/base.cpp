/*
 * Turns the OLLAMA_HOST setting into a base address to which an API path can be appended. The
 * environment value is checked for UTF-8, then trimmed, given a scheme if it has none, and given a
 * port if its authority names none.
 */
#include "ollama/base.h"

#include <cstdlib>

#include "text/unicode.h"

namespace ovel {
namespace ollama {
namespace {

// Whether the authority ("user@host:port", "[::1]:1") names a port.
bool names_port(std::string_view authority) {
  // User info may hold a colon of its own: in "me:pw@box" the part before "@" must not pass for a
  // host with a port.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Colons inside the brackets belong to the IPv6 address, so only one right after "]" counts.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    return close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':' &&
           close + 2 < authority.size();
  }
  const auto colon = authority.rfind(':');
  return colon != std::string_view::npos && colon + 1 < authority.size();
}

}  // namespace

std::string base_address(std::optional<std::string_view> ollama_host) {
  std::string_view value = ollama_host ? text::trim(*ollama_host) : std::string_view{};
  while (value.ends_with('/')) value.remove_suffix(1);
  if (value.empty()) return std::string(kDefaultBase);

  std::string base(value);
  if (base.find("://") == std::string::npos) base = "http://" + base;
  const std::size_t start = base.find("://") + 3;
  std::size_t end = base.find_first_of("/?#", start);
  if (end == std::string::npos) end = base.size();
  if (!names_port(std::string_view(base).substr(start, end - start))) {
    // "box:" has a colon and no port: the colon stays, the port follows it.
    const bool colon = end > start && base[end - 1] == ':';
    base.insert(end, colon ? std::string(kDefaultPort) : ":" + std::string(kDefaultPort));
  }
  return base;
}

}  // namespace ollama

std::string ollama_base() {
  const char* value = std::getenv("OLLAMA_HOST");
  if (!value || !text::is_valid_utf8(value)) return ollama::base_address(std::nullopt);
  return ollama::base_address(std::string_view(value));
}

}  // namespace ovel
