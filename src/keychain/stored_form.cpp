// Cutting values into pieces and reading a chunked value's head.
#include "keychain/stored_form.h"

#include <fmt/format.h>

#include "keychain/keychain.h"

namespace ovel::keychain::detail {
namespace {

struct Char {
  std::size_t bytes;  // 1 to 4
  std::size_t units;  // 1 or 2
};

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character that starts `text` (not empty). The ranges are those of
// well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// Anything else is one byte of one unit, so that every byte is kept.
Char first_char(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = at(0);
  if (b < 0x80) return {1, 1};
  if (b >= 0xC2 && b <= 0xDF && text.size() >= 2 && continuation(at(1))) return {2, 1};
  if (b >= 0xE0 && b <= 0xEF && text.size() >= 3 && continuation(at(1)) && continuation(at(2))) {
    const unsigned char c = at(1);
    if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F)) return {1, 1};
    return {3, 1};
  }
  if (b >= 0xF0 && b <= 0xF4 && text.size() >= 4 && continuation(at(1)) && continuation(at(2)) &&
      continuation(at(3))) {
    const unsigned char c = at(1);
    if ((b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F)) return {1, 1};
    return {4, 2};
  }
  return {1, 1};
}

}  // namespace

std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  while (!text.empty()) {
    const Char c = first_char(text);
    units += c.units;
    text.remove_prefix(c.bytes);
  }
  return units;
}

bool needs_pieces(std::string_view value) {
  return value.starts_with('\x01') || utf16_units(value) > kLongestWhole;
}

std::vector<std::string_view> cut(std::string_view value, std::size_t longest) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0, pos = 0, units = 0;
  while (pos < value.size()) {
    const Char c = first_char(value.substr(pos));
    if (units + c.units > longest && pos > start) {
      pieces.push_back(value.substr(start, pos - start));
      start = pos;
      units = 0;
    }
    units += c.units;
    pos += c.bytes;
  }
  if (pos > start) pieces.push_back(value.substr(start));
  return pieces;
}

std::string head_value(std::size_t count, std::string_view first) {
  return fmt::format("{}{}\x01{}", kChunkMarker, count, first);
}

std::optional<Head> parse_head(std::string_view stored) {
  if (!stored.starts_with(kChunkMarker)) return std::nullopt;
  const std::size_t end = stored.find('\x01', kChunkMarker.size());
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view digits = stored.substr(kChunkMarker.size(), end - kChunkMarker.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  int count = 0;
  for (char d : digits) {
    if (d < '0' || d > '9') return std::nullopt;
    // Leading zeros are digits like any other; stop counting once past the
    // largest accepted count so that no run of digits can overflow.
    count = count * 10 + (d - '0');
    if (count > kMostItems) return std::nullopt;
  }
  if (count < 1) return std::nullopt;
  return Head{count, stored.substr(end + 1)};
}

}  // namespace ovel::keychain::detail
