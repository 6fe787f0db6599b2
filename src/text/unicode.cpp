// UTF-8 decoding, case mapping and code point properties.
//
// Decoding is our own, because every caller must agree on one rule for broken
// input: each maximal invalid sequence (the longest start of a well-formed
// character that breaks off, or one byte that can start none) becomes one
// U+FFFD, the count a web page's decoder gives too, so a message body counts,
// cuts and displays the same everywhere. Case mapping and
// properties come from ICU in the root locale.
#include "text/unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <memory>

namespace ovel::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

enum class Unit { kValid, kInvalid, kTruncated };

struct Decoded {
  Unit kind;
  std::size_t len;  // bytes consumed: the character, or the invalid subpart
  char32_t cp;      // the code point, or U+FFFD
};

// Decodes the unit at the start of `s` (which must not be empty). A well-formed
// prefix cut short by the end of `s` is kTruncated: a streaming caller can wait
// for more bytes, everyone else reads it as one invalid subpart.
Decoded decode_one(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {Unit::kValid, 1, b0};

  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;       // no overlongs
    else if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;       // no overlongs
    else if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {Unit::kInvalid, 1, kReplacement};
  }

  for (std::size_t i = 1; i < need; ++i) {
    if (i >= n) return {Unit::kTruncated, i, kReplacement};
    const unsigned char b = p[i];
    const unsigned char l = i == 1 ? lo : 0x80;
    const unsigned char h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) return {Unit::kInvalid, i, kReplacement};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Unit::kValid, need, cp};
}

// Length of the leading run of ASCII bytes.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Appends `s` to `out` with every invalid subpart replaced. With `hold_tail`,
// a well-formed but incomplete sequence at the very end is not written: its
// length is returned so that the caller can keep it for the next feed.
std::size_t append_lossy(std::string_view s, std::string& out, bool hold_tail) {
  std::size_t i = 0;
  std::size_t run = 0;  // start of the pending run of valid bytes
  while (i < s.size()) {
    const std::size_t ascii = ascii_prefix(s.substr(i));
    i += ascii;
    if (i >= s.size()) break;
    const Decoded d = decode_one(s.substr(i));
    if (d.kind == Unit::kValid) {
      i += d.len;
      continue;
    }
    out.append(s.substr(run, i - run));
    if (d.kind == Unit::kTruncated && hold_tail) return s.size() - i;
    out.append(kReplacementUtf8);
    i += d.len;
    run = i;
  }
  out.append(s.substr(run));
  return 0;
}

void append_utf8(char32_t c, std::string& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The code point that ends at `end` (exclusive) and its length, reading
// backwards. Invalid bytes read as U+FFFD of length 1, which is enough for
// trimming: U+FFFD is not white space, so trimming stops there either way.
Decoded decode_last(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  const std::size_t floor = end >= 4 ? end - 4 : 0;
  while (start > floor && !starts_character(s, start)) --start;
  const Decoded d = decode_one(s.substr(start, end - start));
  if (d.kind == Unit::kValid && start + d.len == end) return d;
  return {Unit::kInvalid, 1, kReplacement};
}

std::string ascii_case(std::string_view s, bool lower) {
  std::string out(s);
  for (char& c : out) {
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string full_case(std::string_view s, bool lower) {
  if (ascii_prefix(s) == s.size()) return ascii_case(s, lower);
  std::string valid;
  if (!is_valid_utf8(s)) {
    valid = to_valid_utf8(s);
    s = valid;
  }
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode err = U_ZERO_ERROR;
  const icu::StringPiece piece(s.data(), static_cast<int32_t>(s.size()));
  // The root locale (""): no Turkish or Lithuanian special cases.
  if (lower) {
    icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, err);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, err);
  }
  // ICU fails only on allocation or a string longer than 2 GiB; the input
  // then goes back unchanged rather than half-mapped.
  if (U_FAILURE(err)) return std::string(s);
  return out;
}

}  // namespace

std::string to_lower(std::string_view s) { return full_case(s, true); }
std::string to_upper(std::string_view s) { return full_case(s, false); }
std::string to_lower_ascii(std::string_view s) { return ascii_case(s, true); }

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode_one(s.substr(i));
    if (d.kind != Unit::kValid || !is_white_space(d.cp)) break;
    i += d.len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const Decoded d = decode_last(s, end);
    if (d.kind != Unit::kValid || !is_white_space(d.cp)) break;
    end -= d.len;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  std::size_t word = std::string_view::npos;  // start of the current piece
  while (i < s.size()) {
    const Decoded d = decode_one(s.substr(i));
    const bool space = d.kind == Unit::kValid && is_white_space(d.cp);
    if (space && word != std::string_view::npos) {
      out.push_back(s.substr(word, i - word));
      word = std::string_view::npos;
    } else if (!space && word == std::string_view::npos) {
      word = i;
    }
    i += d.len;
  }
  if (word != std::string_view::npos) out.push_back(s.substr(word));
  return out;
}

bool is_white_space(char32_t c) { return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) { return c <= 0x10FFFF && u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_numeric(char32_t c) {
  if (c > 0x10FFFF) return false;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c) { return c <= 0x10FFFF && u_isUUppercase(static_cast<UChar32>(c)); }

bool is_lowercase(char32_t c) { return c <= 0x10FFFF && u_isULowercase(static_cast<UChar32>(c)); }

int digit_value(char32_t c) {
  return c <= 0x10FFFF ? u_charDigitValue(static_cast<UChar32>(c)) : -1;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const Decoded d = decode_one(s.substr(i));
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(c, out);
  return out;
}

std::string to_utf8(char32_t c) {
  std::string out;
  append_utf8(c, out);
  return out;
}

std::size_t code_points(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t ascii = ascii_prefix(s.substr(i));
    count += ascii;
    i += ascii;
    if (i >= s.size()) break;
    i += decode_one(s.substr(i)).len;
    ++count;
  }
  return count;
}

std::string_view take_code_points(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t taken = 0; taken < n && i < s.size(); ++taken) {
    i += decode_one(s.substr(i)).len;
  }
  return s.substr(0, i);
}

bool starts_character(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

std::string_view cap_bytes(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t cut = limit;
  while (cut > 0 && !starts_character(s, cut)) --cut;
  return s.substr(0, cut);
}

namespace {

// Where a line may break between words: White_Space, except the spaces that
// exist to hold their neighbours together (no-break, figure, narrow no-break).
bool breaks_words(char32_t c) { return is_white_space(c) && c != 0x00A0 && c != 0x2007 && c != 0x202F; }

// The extended grapheme cluster boundaries of `all`, as code point offsets,
// 0 and the end included; every offset when ICU cannot give them.
std::vector<std::size_t> grapheme_boundaries(const std::u32string& all) {
  std::vector<std::size_t> out;
  const icu::UnicodeString u16 =
      icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(all.data()), static_cast<int32_t>(all.size()));
  // Made once per thread: a break iterator is costly to build and not safe
  // to share.
  thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
    return U_FAILURE(err) ? nullptr : std::move(made);
  }();
  if (!it) {
    for (std::size_t i = 0; i <= all.size(); ++i) out.push_back(i);
    return out;
  }
  it->setText(u16);
  std::int32_t last16 = 0;
  std::size_t cp = 0;
  for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    cp += static_cast<std::size_t>(u16.countChar32(last16, b - last16));
    last16 = b;
    out.push_back(cp);
  }
  return out;
}

}  // namespace

std::string cut_at_word(std::string_view s, std::size_t n) {
  if (code_points(s) <= n) return std::string(s);
  if (n == 0) return {};
  const std::u32string all = to_u32(s);
  const std::size_t room = n - 1;  // room for the mark
  const std::vector<std::size_t> bounds = grapheme_boundaries(all);
  // The last character boundary that fits: a cut is never inside a flag, an
  // emoji sequence or a letter with its marks.
  std::size_t fits = 0;
  while (fits + 1 < bounds.size() && bounds[fits + 1] <= room) ++fits;
  // Back to the last break between words at or before it: a boundary beside
  // a breaking space.
  std::size_t at = fits;
  while (at > 0 && !breaks_words(all[bounds[at]]) && !breaks_words(all[bounds[at - 1]])) --at;
  // White space before the cut goes, a character at a time.
  while (at > 0 && is_white_space(all[bounds[at - 1]])) --at;
  // Nothing but one long word (or white space) before the cut: cut inside it.
  const std::size_t end = bounds[at > 0 ? at : fits];
  return to_utf8(std::u32string_view(all).substr(0, end)) + "\u2026";
}

std::optional<CodePoint> first_code_point(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const Decoded d = decode_one(s);
  if (d.kind != Unit::kValid) return std::nullopt;
  return CodePoint{d.cp, d.len};
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_prefix(s.substr(i));
    if (i >= s.size()) break;
    const Decoded d = decode_one(s.substr(i));
    if (d.kind != Unit::kValid) return false;
    i += d.len;
  }
  return true;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_lossy(s, out, false);
  return out;
}

std::string Utf8Decoder::feed(std::string_view bytes) {
  std::string out;
  if (!pending_.empty()) {
    // Complete the held-back character with the first bytes of this feed.
    const std::size_t borrow = std::min<std::size_t>(bytes.size(), 4 - pending_.size());
    std::string head = pending_;
    head.append(bytes.substr(0, borrow));
    const Decoded d = decode_one(head);
    if (d.kind == Unit::kTruncated) {
      pending_ = std::move(head);  // still short: the feed was tiny
      return out;
    }
    // A held-back prefix is well-formed, so the unit it starts covers all of it.
    const std::size_t used = d.len - pending_.size();
    if (d.kind == Unit::kValid) {
      out.append(head, 0, d.len);
    } else {
      out.append(kReplacementUtf8);
    }
    pending_.clear();
    bytes.remove_prefix(used);
  }
  out.reserve(out.size() + bytes.size());
  const std::size_t held = append_lossy(bytes, out, true);
  pending_.assign(bytes.substr(bytes.size() - held));
  return out;
}

std::string Utf8Decoder::finish() {
  if (pending_.empty()) return {};
  pending_.clear();
  return std::string(kReplacementUtf8);
}

}  // namespace ovel::text
