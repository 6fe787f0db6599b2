#include "text/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::text {
namespace {

TEST(UnicodeCase, FullMappingInTheRootLocale) {
  struct Case {
    std::string in, lower, upper;
  };
  const std::vector<Case> cases = {
      {"ΌΣΟΣ", "όσος", "ΌΣΟΣ"},              // final sigma at the end of a word
      {"ΣΑΣ@x", "σας@x", "ΣΑΣ@X"},           // "@" ends the word
      {"Σ", "σ", "Σ"},                       // no cased letter before: not final
      {"ΟΔΟΣ ΚΑΙ", "οδος και", "ΟΔΟΣ ΚΑΙ"},  // final inside a sentence
      {"Straße", "straße", "STRASSE"},       // one letter to two
      {"İstanbul", "i̇stanbul", "İSTANBUL"},  // root locale: dotted i keeps its dot
      {"ÉTÉ Café", "été café", "ÉTÉ CAFÉ"},
      {"Plain ASCII 123", "plain ascii 123", "PLAIN ASCII 123"},
      {"", "", ""},
      {"A\xFF" "B", "a\uFFFDb", "A\uFFFDB"},  // invalid bytes read as U+FFFD
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
    EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
  }
}

TEST(UnicodeCase, AsciiLowerLeavesEverythingElse) {
  EXPECT_EQ(to_lower_ascii("ÀBC Σ x-Y"), "Àbc Σ x-y");
  EXPECT_EQ(to_lower_ascii("\xFF" "A"), "\xFF" "a");  // bytes pass through untouched
}

TEST(UnicodeWhiteSpace, TrimUsesTheWhiteSpaceProperty) {
  struct Case {
    std::string in, both, start, end;
  };
  const std::vector<Case> cases = {
      {"  hi  ", "hi", "hi  ", "  hi"},
      {"\u00A0\u3000\t hi there\n\u2029\u0085", "hi there", "hi there\n\u2029\u0085",
       "\u00A0\u3000\t hi there"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // ZWSP is not White_Space
      {" \u2003 ", "", "", ""},
      {"", "", "", ""},
      {"x \xFF ", "x \xFF", "x \xFF ", "x \xFF"},  // an invalid byte is not white space
      {"\x80 y", "\x80 y", "\x80 y", "\x80 y"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(UnicodeWhiteSpace, SplitWhitespaceGivesNoEmptyPieces) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_whitespace(" a\u2003b\t\tc \u0085"), (V{"a", "b", "c"}));
  EXPECT_EQ(split_whitespace("one"), (V{"one"}));
  EXPECT_EQ(split_whitespace("\u00A0x\u202Fy"), (V{"x", "y"}));
  EXPECT_EQ(split_whitespace("  \n "), V{});
  EXPECT_EQ(split_whitespace(""), V{});
}

TEST(UnicodeProperties, Table) {
  struct Case {
    char32_t c;
    bool space, alpha, numeric, upper, lower;
  };
  const std::vector<Case> cases = {
      {U'A', false, true, false, true, false},
      {U'ß', false, true, false, false, true},
      {U'7', false, false, true, false, false},
      {U'٣', false, false, true, false, false},       // Arabic-Indic digit (Nd)
      {U'Ⅻ', false, true, true, true, false},        // Roman numeral (Nl), also Alphabetic and Uppercase
      {U'½', false, false, true, false, false},       // No
      {U'ª', false, true, false, false, true},        // Other_Lowercase
      {U'ǅ', false, true, false, false, false},       // titlecase: neither
      {U'中', false, true, false, false, false},
      {U'\u3000', true, false, false, false, false},
      {U'\u0085', true, false, false, false, false},
      {U'\u200B', false, false, false, false, false},
      {U'_', false, false, false, false, false},
      {char32_t{0x110000}, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const auto id = static_cast<unsigned>(c.c);
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << id;
    EXPECT_EQ(is_alphabetic(c.c), c.alpha) << std::hex << id;
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << id;
    EXPECT_EQ(is_alphanumeric(c.c), c.alpha || c.numeric) << std::hex << id;
    EXPECT_EQ(is_uppercase(c.c), c.upper) << std::hex << id;
    EXPECT_EQ(is_lowercase(c.c), c.lower) << std::hex << id;
  }
}

TEST(UnicodeProperties, DigitValueOfAnyScript) {
  const std::pair<char32_t, int> cases[] = {
      {U'0', 0},  {U'9', 9},  {U'\u0663', 3}, {U'\u096D', 7}, {U'\uFF15', 5},
      {U'\U0001D7D8', 0},  // mathematical double-struck zero
      {U'a', -1}, {U'\u00BD', -1}, {U'\u2167', -1}, {U'\u00B2', -1}, {char32_t{0x110000}, -1},
  };
  for (const auto& [c, value] : cases) EXPECT_EQ(digit_value(c), value) << std::hex << unsigned(c);
}

TEST(Utf8, CodePointConversionsRoundTrip) {
  const std::string s = "aé€😀";
  EXPECT_EQ(to_u32(s), U"aé€😀");
  EXPECT_EQ(to_utf8(to_u32(s)), s);
  EXPECT_EQ(to_utf8(U'😀'), "😀");
  // What cannot be encoded becomes U+FFFD.
  EXPECT_EQ(to_utf8(char32_t{0xD800}), "\uFFFD");
  EXPECT_EQ(to_utf8(std::u32string{U'a', char32_t{0x110000}, U'b'}), "a\uFFFDb");
}

TEST(Utf8, CountAndTakeCodePoints) {
  EXPECT_EQ(code_points("héllo😀"), 6u);
  EXPECT_EQ(code_points(""), 0u);
  EXPECT_EQ(take_code_points("héllo😀", 2), "hé");
  EXPECT_EQ(take_code_points("héllo😀", 6), "héllo😀");
  EXPECT_EQ(take_code_points("héllo😀", 60), "héllo😀");
  EXPECT_EQ(take_code_points("héllo", 0), "");
  // Each invalid subpart counts as the one U+FFFD it reads as.
  EXPECT_EQ(code_points("a\xE2\x82" "b\xFF"), 4u);
  EXPECT_EQ(take_code_points("\xE2\x82" "bc", 2), "\xE2\x82" "b");
}

TEST(Utf8, CapBytesCutsOnACharacterBoundary) {
  const std::string ascii(150, 'a');
  const std::string euro = "\xe2\x82\xac";  // three bytes
  struct Case {
    const char* what;
    std::string text;
    std::size_t want;
  };
  const Case cases[] = {
      {"150 ASCII", ascii, 100},
      {"exactly 100", ascii.substr(0, 100), 100},
      {"shorter", "Studio", 6},
      {"a character across byte 100", std::string(98, 'a') + euro + "b", 98},
      {"a character ending at byte 99", std::string(96, 'a') + euro + "bc", 100},
      {"a character across byte 100, one earlier", std::string(99, 'a') + euro, 99},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    const std::string_view cut = cap_bytes(c.text, 100);
    EXPECT_EQ(cut.size(), c.want) << c.what;
    EXPECT_EQ(cut, std::string_view(c.text).substr(0, c.want)) << c.what;
  }
  EXPECT_EQ(cap_bytes(euro, 2), "");
}

TEST(Utf8, CapBytesAtTheEdges) {
  const std::string ascii(400, 'a');
  EXPECT_EQ(cap_bytes(ascii, 300).size(), 300u);
  const std::string wide = std::string(299, 'a') + "\u00e9z";  // é takes bytes 300 and 301
  EXPECT_EQ(cap_bytes(wide, 300), std::string(299, 'a'));
  EXPECT_EQ(cap_bytes(wide, 301), std::string(299, 'a') + "\u00e9");
  EXPECT_EQ(cap_bytes("short", 300), "short");
  EXPECT_EQ(cap_bytes("\u00e9", 1), "");
  EXPECT_EQ(cap_bytes("ab", 0), "");
  // A character starts at the first byte of one and at the end of the text.
  EXPECT_TRUE(starts_character("\u00e9", 0));
  EXPECT_FALSE(starts_character("\u00e9", 1));
  EXPECT_TRUE(starts_character("\u00e9", 2));
}

TEST(Utf8, CutAtWordEndsOnAWholeWordAndMarksTheCut) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* want;
  };
  const Case cases[] = {
      {"fits as it is", 13, "fits as it is"},
      {"Connect a mailbox directly to fill the index.", 33, "Connect a mailbox directly to…"},
      {"Connect a mailbox directly to fill the index.", 31, "Connect a mailbox directly to…"},
      {"cut after a comma, then more", 20, "cut after a comma,…"},
      {"spaces   before the cut", 11, "spaces…"},
      {"Connect a mailbox directly to fill the index.", 35, "Connect a mailbox directly to fill…"},
      {"an unbroken https://example.test/a/very/long/path", 14, "an unbroken…"},
      {"https://example.test/a/very/long/path", 12, "https://exa…"},
      {"héllo wörld 😀 ünd mehr", 15, "héllo wörld 😀…"},
      {"two words", 1, "…"},
      {"two words", 0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = cut_at_word(c.text, c.n);
    EXPECT_EQ(got, c.want) << c.text << " at " << c.n;
    EXPECT_LE(code_points(got), c.n) << c.text;
  }
}

// A cut falls between user-perceived characters, never inside one, and a
// no-break space holds its two sides together as a letter would.
TEST(Utf8, CutAtWordKeepsEveryCharacterWholeAndNoBreakSpacesUnbroken) {
  struct Case {
    const char* what;
    const char* text;
    std::size_t n;
    const char* want;
  };
  const Case cases[] = {
      // A flag is two regional indicators; the room of 3 holds one flag.
      {"flags", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE\U0001F1F9", 4, "\U0001F1EB\U0001F1F7\u2026"},
      {"a flag after a word", "go \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 6, "go\u2026"},
      // Woman technologist: three code points joined by U+200D; no joiner is
      // left hanging and no half of it stays.
      {"a joined emoji", "\U0001F469\u200D\U0001F4BB\U0001F469\u200D\U0001F4BB", 5, "\U0001F469\u200D\U0001F4BB\u2026"},
      {"a joined emoji cut short", "\U0001F469\u200D\U0001F4BB\U0001F469\u200D\U0001F4BB", 3, "\u2026"},
      // e + U+0301 is one character: the accent stays with its letter.
      {"a combining accent", "cafe\u0301s", 5, "caf\u2026"},
      {"a combining accent that fits", "cafe\u0301cafe\u0301", 6, "cafe\u0301\u2026"},
      // No-break spaces (U+00A0, U+2007, U+202F) are no place to break.
      {"a no-break space", "costs 10\u00A0000 euros", 12, "costs\u2026"},
      {"a figure space", "total 1\u2007000\u2007000 due", 12, "total\u2026"},
      {"a narrow no-break space", "at 12\u202Fh sharp", 7, "at\u2026"},
      {"an ordinary space still breaks", "costs 10 000 euros", 12, "costs 10\u2026"},
  };
  for (const Case& c : cases) {
    const std::string got = cut_at_word(c.text, c.n);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_LE(code_points(got), c.n) << c.what;
  }
}

// One U+FFFD per maximal invalid subpart: a well-formed prefix cut short is
// one subpart; a byte that can never start or continue a sequence is one.
TEST(Utf8, LossyConversionReplacesEachMaximalSubpart) {
  const std::string R = "\uFFFD";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"aé€😀", "aé€😀"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},  // largest of each length
      {"\xFF", R},
      {"\x80\x80", R + R},                     // stray continuation bytes
      {"\xC0\x80", R + R},                     // C0 never starts a sequence
      {"\xC1\xBF", R + R},
      {"\xE0\x80\x80", R + R + R},             // overlong: E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R},             // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},     // past U+10FFFF
      {"\xF5\x80", R + R},
      {"\xF0\x9F\x98", R},                     // truncated at the end
      {"\xF0\x9F\x98" "A", R + "A"},           // truncated before ASCII
      {"\xE2\x82\xE2\x82\xAC", R + "€"},       // truncated before a whole character
      {"Hello \xF0\x90\x80World", "Hello " + R + "World"},
      {"\xE2\x82", R},
      {"a\xC3", "a" + R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    // Every reader agrees with the lossy rule.
    EXPECT_EQ(to_u32(c.in), to_u32(c.out)) << c.in;
    EXPECT_EQ(code_points(c.in), code_points(c.out)) << c.in;
    EXPECT_EQ(to_lower(c.in), to_lower(c.out)) << c.in;
  }
}

// Feeds `input` cut at the given offsets and checks that each feed's output is
// valid UTF-8 and that the whole equals the one-shot lossy conversion.
std::string feed_in_pieces(std::string_view input, const std::vector<std::size_t>& cuts) {
  Utf8Decoder decoder;
  std::string out;
  std::size_t last = 0;
  for (std::size_t cut : cuts) {
    const std::string piece = decoder.feed(input.substr(last, cut - last));
    EXPECT_TRUE(is_valid_utf8(piece));
    out += piece;
    last = cut;
  }
  out += decoder.feed(input.substr(last));
  out += decoder.finish();
  return out;
}

TEST(Utf8Decoder, CharactersSplitAtEveryCutArriveWhole) {
  const std::vector<std::string> inputs = {
      "é",          "€",        "😀",       "aé€😀z",  "😀😀",
      "x\xFFy",     "\xE2\x82" "a", "\xF0\x9F\x98" "é", "\xC0\x80€", "ok\xED\xA0\x80" "ok",
  };
  for (const auto& input : inputs) {
    const std::string expected = to_valid_utf8(input);
    for (std::size_t i = 0; i <= input.size(); ++i) {
      EXPECT_EQ(feed_in_pieces(input, {i}), expected) << input << " cut at " << i;
      for (std::size_t j = i; j <= input.size(); ++j) {
        EXPECT_EQ(feed_in_pieces(input, {i, j}), expected) << input << " cut at " << i << "," << j;
      }
    }
  }
}

TEST(Utf8Decoder, HoldsBackOnlyAnIncompleteTail) {
  Utf8Decoder d;
  EXPECT_EQ(d.feed("ab\xF0\x9F"), "ab");  // held: could still become a character
  EXPECT_EQ(d.feed("\x98"), "");
  EXPECT_EQ(d.feed("\x80" "c"), "😀c");
  EXPECT_EQ(d.feed("\xFF"), "\uFFFD");     // can never become one: replaced at once
  EXPECT_EQ(d.feed("\xE2\x82"), "");
  EXPECT_EQ(d.feed("x"), "\uFFFDx");       // the held prefix was cut off
  EXPECT_EQ(d.feed(""), "");
  EXPECT_EQ(d.finish(), "");
  EXPECT_EQ(d.feed("\xE2\x82"), "");
  EXPECT_EQ(d.finish(), "\uFFFD");         // a truncated tail is flushed as one U+FFFD
  EXPECT_EQ(d.feed("again"), "again");     // and the decoder starts afresh
  EXPECT_EQ(d.finish(), "");
}

}  // namespace
}  // namespace ovel::text
