// Unicode text helpers over ICU, with the semantics the rules of the program
// are written in: full case mapping in the root locale (final sigma
// included: "ΌΣΟΣ" lower-cases to "όσος"), the White_Space property for
// trimming, and code points (not bytes) wherever a rule counts characters.
// Invalid UTF-8 in the input is read as U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::text {

// Full lower-casing in the root locale.
std::string to_lower(std::string_view s);
// Full upper-casing in the root locale.
std::string to_upper(std::string_view s);
// ASCII letters only; everything else as is (the folding SQLite's LOWER() does).
std::string to_lower_ascii(std::string_view s);

// Strips code points with the White_Space property from both ends (or one end).
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Cuts at runs of White_Space; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view s);

// Code point properties.
bool is_white_space(char32_t c);  // White_Space
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No
bool is_alphanumeric(char32_t c); // alphabetic or numeric
bool is_uppercase(char32_t c);    // Uppercase
bool is_lowercase(char32_t c);    // Lowercase
// The value 0-9 of a decimal digit of any script (general category Nd:
// '7', '٣', '७'); -1 for every other code point.
int digit_value(char32_t c);

// Decodes UTF-8 to code points; invalid sequences become U+FFFD.
std::u32string to_u32(std::string_view s);
std::string to_utf8(std::u32string_view s);
std::string to_utf8(char32_t c);
// Number of code points.
std::size_t code_points(std::string_view s);
// The first `n` code points of `s` (all of it when shorter).
std::string_view take_code_points(std::string_view s, std::size_t n);
// True when a character can start at byte `i` of `s`: `i` is the end of `s`,
// or byte `i` is not a UTF-8 continuation byte (10xxxxxx). `i` is at most
// the size of `s`.
bool starts_character(std::string_view s, std::size_t i);
// The longest prefix of `s` of at most `limit` bytes that ends on a character
// boundary: a character that straddles the limit is dropped whole, and
// nothing marks the cut. For limits counted in bytes (a field's width on the
// wire or in a record), where take_code_points counts characters.
std::string_view cap_bytes(std::string_view s, std::size_t limit);
// `s` cut to at most `n` code points for a reader: whole when it fits;
// otherwise it ends at the last word that fits whole, white space before the
// cut dropped, followed by "…" (which counts in `n`). Words break at white
// space, but never at a no-break space (U+00A0, U+2007, U+202F). A first
// word longer than the room is cut inside. Every cut falls between two
// extended grapheme clusters (ICU's), so no flag, emoji sequence or letter
// with its combining marks is split. `n` 0 gives the empty text.
std::string cut_at_word(std::string_view s, std::size_t n);

// The well-formed character at the start of `s`: its code point and its
// length in bytes; none when `s` is empty or starts with an invalid sequence.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
std::optional<CodePoint> first_code_point(std::string_view s);

// True when `s` is well-formed UTF-8.
bool is_valid_utf8(std::string_view s);
// `s` with every invalid sequence replaced by U+FFFD: each maximal invalid
// sequence (the longest start of a well-formed character that breaks off, or
// one byte that can start none) becomes one U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Streamed bytes to text: feeds may split a character anywhere; a character
// split across two feeds is held back and arrives whole with the next feed.
// Only truly invalid bytes become U+FFFD; finish() flushes an incomplete tail
// as U+FFFD.
class Utf8Decoder {
 public:
  std::string feed(std::string_view bytes);
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace ovel::text
