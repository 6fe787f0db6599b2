// The stored form of one value: how it is cut into pieces and how the head
// item announces them. Pure functions over text; keychain.cpp does the I/O.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::keychain::detail {

// UTF-16 code units of UTF-8 text: two for a character outside the Basic
// Multilingual Plane, one for any other, and one for each byte that is not
// part of a well-formed character (such bytes are kept, never changed).
std::size_t utf16_units(std::string_view text);

// True when the value goes into pieces: longer than kLongestWhole units, or
// beginning with U+0001 (which a reader would take for a head).
bool needs_pieces(std::string_view value);

// `value` cut from the start into consecutive pieces, each as long as
// possible without exceeding `longest` units and never splitting a
// character. Views into `value`; none for an empty value.
std::vector<std::string_view> cut(std::string_view value, std::size_t longest);

// The head item's value for `count` pieces whose first is `first`.
std::string head_value(std::size_t count, std::string_view first);

struct Head {
  int count = 0;               // 1 to kMostItems
  std::string_view first;      // the first piece
};

// The head announced by a stored value, or none when the value is to be read
// as it is: it does not begin with the marker, has no U+0001 after it, or its
// count is empty, not decimal digits (one leading "+" aside), 0 or above 32.
std::optional<Head> parse_head(std::string_view stored);

}  // namespace ovel::keychain::detail
