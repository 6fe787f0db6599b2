// Reading UTF-8 text one character at a time, for the rules that look at the
// character right before or after a byte offset, or that cut text into runs
// of letters and digits. Invalid bytes read as U+FFFD, one byte each, which
// is neither a letter nor white space.
//
// Internal to the obligations module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

#include "text/unicode.h"

namespace ovel::obligations::chars {

struct Char {
  char32_t c = 0;
  std::size_t len = 0;  // bytes; 0 at the end (or the start) of the text
};

// The character that starts at byte `i`.
inline Char at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return {};
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  auto k = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(p, k, n, c);
  return {static_cast<char32_t>(c), static_cast<std::size_t>(k) - i};
}

// The character that ends at byte `i` (exclusive).
inline Char before(std::string_view s, std::size_t i) {
  if (i == 0 || i > s.size()) return {};
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  auto k = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_PREV_OR_FFFD(p, 0, k, c);
  return {static_cast<char32_t>(c), i - static_cast<std::size_t>(k)};
}

// `s` without the characters for which `strip` holds at either end.
template <class Strip>
std::string_view trim_if(std::string_view s, Strip strip) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end) {
    const Char c = at(s, begin);
    if (!strip(c.c)) break;
    begin += c.len;
  }
  while (end > begin) {
    const Char c = before(s, end);
    if (!strip(c.c)) break;
    end -= c.len;
  }
  return s.substr(begin, end - begin);
}

// Calls `fn(piece)` for every maximal run of characters for which `keep`
// holds, in order; the characters between runs are dropped.
template <class Keep, class Fn>
void for_each_run(std::string_view s, Keep keep, Fn fn) {
  std::size_t start = 0;
  bool in_run = false;
  for (std::size_t i = 0; i < s.size();) {
    const Char ch = at(s, i);
    const bool k = keep(ch.c);
    if (k && !in_run) start = i;
    if (!k && in_run) fn(s.substr(start, i - start));
    in_run = k;
    i += ch.len;
  }
  if (in_run) fn(s.substr(start));
}

// Runs of Unicode letters and digits: the words of the word rules.
template <class Fn>
void for_each_alnum_run(std::string_view s, Fn fn) {
  for_each_run(s, [](char32_t c) { return text::is_alphanumeric(c); }, fn);
}

}  // namespace ovel::obligations::chars
