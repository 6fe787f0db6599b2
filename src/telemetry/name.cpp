// Fact names (see name.h).
#include "telemetry/name.h"

#include <algorithm>

#include "text/unicode.h"

namespace ovel::telemetry {
namespace {

// The limit counts bytes after trimming.
constexpr std::size_t kLongest = 64;

bool allowed(char c) {
  // Spelled-out ranges keep the locale out of it; UTF-8 bytes beyond ASCII fail them all.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '_';
}

}  // namespace

Name Name::measured(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  // The placeholder holds spaces and parentheses, which allowed() refuses, so no admitted text can
  // equal it.
  if (trimmed.empty() || trimmed.size() > kLongest || !std::ranges::all_of(trimmed, allowed)) {
    return Name(std::string(kNotAName));
  }
  return Name(std::string(trimmed));
}

}  // namespace ovel::telemetry
