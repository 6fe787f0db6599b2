// An ASCII stand-in of a UTF-8 text, for hand-written scanners of the
// program's patterns that must give the patterns' own results on any text.
//
// The patterns (text/regex.h) read \d, \s, \w and \b the Unicode way, and
// caseless letters through Unicode's case pairs, so a scanner written for
// ASCII cannot read text beyond it. The image puts one ASCII byte in place of
// every code point, a byte that falls in exactly the classes that code point
// falls in, as the pattern engine itself decides them:
//
//   - ASCII stays as it is;
//   - a decimal digit (\d) becomes the ASCII digit of its value
//     (text::digit_value, '0' where that knows none);
//   - white space (\s) becomes ' ';
//   - a character that a caseless ASCII letter matches ("K", the Kelvin
//     sign, for "k") becomes that letter in lower case;
//   - any other word character (\w) becomes '_';
//   - anything else becomes '\x7f'.
//
// So a pattern matches the text at code points [i, j) exactly when it
// matches the image at bytes [i, j), provided the pattern names no character
// beyond ASCII, no '_' and no '\x7f', and names letters only caselessly; the
// source bytes of a match are then read back with source(). The classes of
// characters beyond ASCII are asked of the engine once per block of 256 code
// points and kept for the life of the process. Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::text {

class AsciiImage {
 public:
  // The image of `utf8`; none when it is not well-formed UTF-8 (the
  // patterns then match nothing at all) or longer than 4 GiB. Costs nothing
  // beyond a look at every byte when the text is ASCII.
  static std::optional<AsciiImage> of(std::string_view utf8);

  // One byte per code point of the source; the source itself when that is ASCII.
  std::string_view text() const { return plain_ ? source_ : std::string_view(image_); }
  // The source bytes of `part`, a view into text(): `part` itself when it
  // holds only ASCII of the source, else a view into the source.
  std::string_view source(std::string_view part) const;

 private:
  explicit AsciiImage(std::string_view source) : source_(source) {}
  std::size_t source_offset(std::size_t image_offset) const;

  // Where the image and the source fall out of step: after each character
  // beyond ASCII, the image offset and the source offset that follow it.
  struct Step {
    std::uint32_t image;
    std::uint32_t source;
  };

  std::string_view source_;
  bool plain_ = true;  // the source is ASCII: its own image
  std::string image_;
  std::vector<Step> steps_;  // in order
  // One bit per image byte, set where it stands for a character beyond ASCII.
  std::vector<std::uint64_t> beyond_;
};

}  // namespace ovel::text
