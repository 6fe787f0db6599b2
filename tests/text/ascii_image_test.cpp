// The ASCII image against the pattern engine: every class a pattern can ask
// of one character gives the same answer for the character and for its image
// byte, over whole blocks of the scripts mail is written in.
#include "text/ascii_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "text/regex.h"
#include "text/unicode.h"

namespace ovel::text {
namespace {

TEST(AsciiImage, EveryClassAgreesWithTheEngine) {
  std::vector<std::string> classes = {R"(\d)", R"(\s)", R"(\w)", R"(\W)", R"(.\b)", R"([.,/:$-])"};
  for (char c = 'a'; c <= 'z'; ++c) classes.push_back(std::string("(?i)") + c);
  std::vector<Regex> patterns;
  for (const std::string& p : classes) patterns.emplace_back(p, Regex::kDotAll);

  // Latin-1 and Latin Extended-A (U+017F long s), combining marks, Greek,
  // Cyrillic, Arabic and Devanagari digits, general punctuation and spaces,
  // letterlike symbols (U+212A Kelvin sign), CJK punctuation (U+3000), CJK,
  // Hangul, full-width forms, mathematical digits, emoji.
  const char32_t blocks[] = {0x0080, 0x0100, 0x0300, 0x0400, 0x0500, 0x0600, 0x0900, 0x2000, 0x2100,
                             0x3000, 0x4E00, 0xAC00, 0xFF00, 0x1D700, 0x1F600};
  for (const char32_t first : blocks) {
    for (char32_t c = first; c < first + 256; ++c) {
      const std::string source = to_utf8(c);
      const auto image = AsciiImage::of(source);
      ASSERT_TRUE(image) << std::hex << static_cast<unsigned>(c);
      ASSERT_EQ(image->text().size(), 1u);
      const std::string byte(image->text());
      EXPECT_LT(static_cast<unsigned char>(byte[0]), 0x80u);
      for (std::size_t k = 0; k < patterns.size(); ++k)
        ASSERT_EQ(patterns[k].full_match(source), patterns[k].full_match(byte))
            << classes[k] << " U+" << std::hex << static_cast<unsigned>(c) << " image " << byte;
      if (patterns[0].full_match(source)) {
        EXPECT_EQ(byte[0] - '0', std::max(0, digit_value(c)));
      }
    }
  }
}

TEST(AsciiImage, NamedCharactersAndReadingBack) {
  struct Case {
    std::string_view source;
    std::string_view image;
  };
  const Case cases[] = {
      {"", ""},
      {"plain ASCII, kept", "plain ASCII, kept"},
      {"caf\u00e9 \u2019", "caf_ \x7f"},
      {"\u0663\u0967\U0001D7D7", "319"},  // Arabic-Indic 3, Devanagari 1, mathematical 9
      {"a\u00a0b\u3000c", "a b c"},
      {"5\u212a \u017fept", "5k sept"},
      {"\u4e2d\u6587 \U0001F600", "__ \x7f"},
  };
  for (const Case& c : cases) {
    const auto image = AsciiImage::of(c.source);
    ASSERT_TRUE(image) << c.source;
    EXPECT_EQ(image->text(), c.image) << c.source;
    EXPECT_EQ(image->source(image->text()), c.source);
  }
  // A part of the image reads back as the source bytes of its code points.
  const std::string text = "Raised \u0663.5m on caf\u00e9 day";
  const auto image = AsciiImage::of(text);
  ASSERT_TRUE(image);
  const std::string_view t = image->text();
  EXPECT_EQ(image->source(t.substr(7, 4)), "\u0663.5m");
  EXPECT_EQ(image->source(t.substr(15, 4)), "caf\u00e9");
  EXPECT_EQ(image->source(t.substr(t.size(), 0)), "");
  // An ASCII source is its own image, without a copy.
  const std::string ascii = "no copy";
  EXPECT_EQ(AsciiImage::of(ascii)->text().data(), ascii.data());
  // The engine matches nothing in text that is not well-formed: no image either.
  EXPECT_FALSE(AsciiImage::of("due \xff 3/7"));
  EXPECT_FALSE(AsciiImage::of("cut \xc3"));

  // Random bytes: an image exactly for well-formed text, one byte per code
  // point, each of them read back as its own character.
  std::mt19937 rng(5);
  const unsigned char bytes[] = {'a', '1', ' ', 0x80, 0x9f, 0xa0, 0xbf, 0xc2, 0xc3, 0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(bytes) - 1), length(1, 12);
  for (int i = 0; i < 5000; ++i) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += static_cast<char>(bytes[pick(rng)]);
    const auto image = AsciiImage::of(s);
    ASSERT_EQ(image.has_value(), is_valid_utf8(s)) << s;
    if (!image) continue;
    const std::string_view t = image->text();
    ASSERT_EQ(t.size(), code_points(s));
    std::string back;
    for (std::size_t k = 0; k < t.size(); ++k) back += image->source(t.substr(k, 1));
    ASSERT_EQ(back, s);
  }
}

}  // namespace
}  // namespace ovel::text
