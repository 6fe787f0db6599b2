/*
 * Checks how readable() turns a mail body into plain text, and how strip_tags(), the tag stage,
 * behaves by itself. The expected results fix the order of the work: tags go first, and only if
 * the input counts as HTML, then references are decoded, then invisible characters and surplus
 * white space go. That order is why "&lt;b&gt;" inside HTML comes out as a visible "<b>", and why
 * a line of "&nbsp;" counts as blank. The table takes one rule per row, and the later tests cover
 * broken UTF-8, a whole newsletter and the bare tag stage.
 */
#include "mailtext/readable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::mailtext {
namespace {

// One row of the table. Rows are filled by position, so the order of the fields matters: swapping
// the two strings would still compile.
struct Case {
  // Only the pointer is kept, so this must be a string literal or something else that outlives the
  // loop.
  const char* why;
  // A std::string, so that a row can hold what html() builds. A plain literal is copied up to its
  // first NUL, so an input with a NUL inside would need an explicit length.
  std::string in;
  // Compared byte for byte, so a stray space or a final line feed fails the row.
  std::string out;
};

// Enough markup to count as HTML (three "<", the markers "<div" and "<p>")
// that leaves nothing behind but line feeds, which the line stage folds away.
std::string html(const std::string& inner) { return "<div><p>" + inner + "</p></div>"; }

// Each row passes through all of readable(), so a row about a late stage must also survive the
// earlier ones. Tag rows therefore need enough markup to count as HTML: "<p>Hello</p><p>World</p>"
// has four "<" but one kind of marker and comes back unchanged.
TEST(Readable, Table) {
  // Line feeds in the results can be counted from the tags. Between "Hello" and "World", "</p>"
  // and "<p>" give one each, hence one blank line; in "b<table><tr><td>c", the table and the row
  // give one each and the cell none. A "<" runs to the next ">" whatever lies between: "a < b then
  // <b>c</b>" loses "< b then <b>" and leaves "a c".
  const std::vector<Case> cases = {
      // Which input is HTML.
      {"empty", "", ""},
      {"plain comparison is no HTML", "If a < b and b > c then a < c.", "If a < b and b > c then a < c."},
      {"div with two paragraphs", "<div><p>Hello</p><p>World</p></div>", "Hello\n\nWorld"},
      {"div with a line break", "<div>Hello<br>World</div>", "Hello\nWorld"},
      {"paragraphs alone hold one marker", "<p>Hello</p><p>World</p>", "<p>Hello</p><p>World</p>"},
      {"capital DIV is no marker", "<DIV><p>Hello</p></DIV>", "<DIV><p>Hello</p></DIV>"},
      {"two markers but two angles", "<div><p>", "<div><p>"},
      {"<p and a space is a marker", "<p class=x>a</p><span>b</span>", "a\nb"},

      // Tags in HTML.
      {"less-than in running text swallows to the next >", html("a < b then <b>c</b>"), "a c"},
      {"unclosed < drops the rest", html("") + "kept<b unclosed text", "kept"},
      {"closing block tags break lines too", "<div>a</div>b<table><tr><td>c</td><td>d</td></tr></table>", "a\nb\n\ncd"},
      {"headings and list items", html("<h1>T</h1><ul><li>one<li>two</ul><h6>x</h6>"), "T\n\none\ntwo\nx"},
      {"self-closing break and attributes", html("a<br/>b<BR class='x'>c"), "a\nb\nc"},
      {"longer names that start like a block tag", html("a<pre>b</pre><brx>c<tbody>d"), "abcd"},
      {"several slashes before the name", html("a<//div>b"), "a\nb"},
      {"capitalised style removed with its rules", html("a<STYLE type=text/css>p { color: red }</Style>b"), "ab"},
      {"script removed with its content", html("a<script>if (x < y) { go(); }</script>b"), "ab"},
      {"unclosed script drops the rest", html("a<script>var x = 1;") + " more text", "a"},
      {"stray closing style skips to the next one", html("a</style>gone</style>b"), "ab"},
      {"style is closed only by its own name", html("a<style>x</script>y</stylesheet>z</style>b"), "ab"},
      {"declaration and processing instruction", "<!DOCTYPE html><?xml v?><html><body>a</body></html>", "a"},

      // Closing tags with white space before ">", and comments.
      {"closing script with a space", html("a<script>x()</script >b"), "ab"},
      {"closing style with a line feed", html("a<style>p{}</style\n>b"), "ab"},
      {"closing style with tab and CR LF", html("a<style>p{}</STYLE\t\r\n>b"), "ab"},
      {"a name followed by other text does not close", html("a<style>p{}</style x>y</style>b"), "ab"},
      {"comment holding tags", html("a<!-- <b>x</b> -->b"), "ab"},
      {"comment holding a break adds no line", html("a<!--<br>-->b"), "ab"},
      {"unclosed comment drops the rest", html("a<!-- note <b>x</b>") + " tail", "a"},
      {"conditional comments around content", html("<!--[if mso]>x<![endif]--><!--[if !mso]><!-->a<!--<![endif]-->"),
       "a"},
      {"comment inside style is part of the style", html("a<style><!-- p{} --></style>b"), "ab"},

      // References, for HTML and plain text alike.
      {"escaped tag stays visible", html("&lt;b&gt;"), "<b>"},
      {"escaped tag in plain text", "&lt;b&gt;", "<b>"},
      {"doubly escaped ampersand decodes once", "&amp;amp;", "&amp;"},
      {"ampersand before a reference", "&&amp;", "&&"},
      {"known name without ;", "&amp and more", "&amp and more"},
      {"unknown name", "&bogus;", "&bogus;"},
      {"eleven-character name is looked up", "&abcdefghijk;", "&abcdefghijk;"},
      {"twelve-character name is no reference", "&abcdefghijkl;&amp;", "&abcdefghijkl;&"},
      {"capital names", "&AMP; &Eacute; &NBSP;x", "& é  x"},
      {"decimal", "caf&#233;", "café"},
      {"hexadecimal small x", "caf&#xE9;", "café"},
      {"hexadecimal capital X", "caf&#XE9;", "café"},
      {"plus sign and leading zeros", "&#+233; &#x+0000e9;", "é é"},
      {"astral character", "&#x1F600;", "\xF0\x9F\x98\x80"},
      {"surrogate unchanged", "&#xD800;", "&#xD800;"},
      {"beyond U+10FFFF unchanged", "&#x110000;", "&#x110000;"},
      {"beyond 32 bits unchanged", "&#4294967296;", "&#4294967296;"},
      {"no digits", "&#; &#x; &#+;", "&#; &#x; &#+;"},
      {"hex digits in a decimal", "&#12a;", "&#12a;"},
      {"non-ASCII name unchanged", "&\xC3\xA9;", "&\xC3\xA9;"},
      {"a failed name is read again for references", "&x&amp;", "&x&"},
      {"decoded text is not read again", "&amp;#233;", "&#233;"},
      {"line of nbsp is blank", "a\n&nbsp;&nbsp;\n\n\nb", "a\n\nb"},
      {"nbsp inside a line is a space",
       "a&nbsp;b\xC2\xA0"
       "c",
       "a b c"},
      {"shy and zwnj vanish", "co&shy;op&zwnj;er", "cooper"},
      {"the named table", "&quot;&apos;&mdash;&ndash;&hellip;&lsquo;&rsquo;&ldquo;&rdquo;&bull;&middot;",
       "\"'\u2014\u2013\u2026\u2018\u2019\u201C\u201D\u2022\u00B7"},
      {"the rest of the table", "&copy;&reg;&trade;&euro;&pound;&yen;&deg;&times;&frac12;&egrave;&uuml;",
       "\u00A9\u00AE\u2122\u20AC\u00A3\u00A5\u00B0\u00D7\u00BD\u00E8\u00FC"},

      // Invisible characters.
      {"invisible characters removed", "a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u00ADg\u2060h\uFEFFi", "abcdefghi"},
      {"neighbours of the invisible ones stay", "\u200A\u2010\u2061x", "\u200A\u2010\u2061x"},

      // Lines.
      {"indentation stays, trailing white space goes", "   word   ", "   word"},
      {"trailing Unicode white space goes", "word\u3000\u2003\t", "word"},
      {"ten blank lines become one", "a\n\n\n\n\n\n\n\n\n\n\nb", "a\n\nb"},
      {"blank lines at both ends vanish", "\n\n  \na\n\n \n", "a"},
      {"CR LF as LF", "a\r\n\r\n\r\nb\r\nc\r\n", "a\n\nb\nc"},
      {"lone CR vanishes", "a\rb", "ab"},
      {"only white space", " \n\t\n\xC2\xA0", ""},
  };
  // EXPECT_EQ does not stop the test, so one run reports all the rows that fail.
  for (const Case& c : cases) {
    // The rows share this one assertion, so without the label a failure would not say which rule
    // broke.
    EXPECT_EQ(readable(c.in), c.out) << c.why;
  }
}

// Bad bytes neither fail the call nor vanish: a broken sequence leaves a visible mark, and the
// text after it is kept.
TEST(Readable, InvalidUtf8IsReadAsReplacementCharacters) {
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape. In the second input E2 80 is the start of U+200B (E2 80 8B); cut short, the two
  // bytes together become one U+FFFD.
  EXPECT_EQ(readable("a\xFF"
                     "b"),
            "a\uFFFDb");
  // A lone lead byte of an invisible character is not half of one.
  EXPECT_EQ(readable("a\xE2\x80"
                     "b"),
            "a\uFFFDb");
}

// A newsletter shaped the way mail programs write them: the result is what a
// person would read, every paragraph on its own line.
TEST(Readable, Newsletter) {
  // Several parts would leak text if handled as ordinary tags: the style rules and the script hold
  // a bare ">" or "<", and the comment holds a whole tag with its own ">". The "display:none"
  // block is expected in the result, since styles are not applied. The "&amp;" in the link's
  // address goes with its tag and is never decoded into the text.
  const std::string body =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\">\r\n"
      "<style type=\"text/css\">\r\n  body { margin: 0 }\r\n  .x > p { color: #333 }\r\n</style>\r\n"
      "</head><body>\r\n"
      "<table width=\"100%\"><tr><td>\r\n"
      "  <div class=\"pre\" style=\"display:none\">Spring sale&nbsp;&zwnj;&nbsp;&zwnj;</div>\r\n"
      "  <h1>Spring&nbsp;news</h1>\r\n"
      "  <p>Dear reader,</p>\r\n"
      "  <p>Prices from &euro;9 &ndash; <a href=\"https://x.test/?a=1&amp;b=2\">shop now</a>.</p>\r\n"
      "  <!-- tracking: <img src=\"https://x.test/p.gif\"> -->\r\n"
      "</td></tr></table>\r\n"
      "<script>window.x = 1 < 2;</script>\r\n"
      "</body></html>\r\n";
  // Indentation is normally kept, yet no line here starts with spaces: the two before "<p>" end up
  // on a line of their own, because the tag adds its line feed after them, and that line is then
  // blank. The source's line ends and those of the tags make runs of blank lines, each folded to
  // one. After "Spring sale" the "&nbsp;" become trailing spaces and go, along with the "&zwnj;".
  EXPECT_EQ(readable(body),
            "Spring sale\n"
            "\n"
            "Spring news\n"
            "\n"
            "Dear reader,\n"
            "\n"
            "Prices from \u20AC9 \u2013 shop now.");
}

// strip_tags alone keeps every byte between tags, line feeds and white
// space included, and leaves references for the next stage.
TEST(StripTags, KeepsTextBetweenTagsAsIs) {
  // The carriage return, the undecoded "&amp;" and the space before the new line all survive here,
  // though readable() would change each of them. The only character added is the line feed for
  // "<br>"; "<b>" leaves nothing.
  EXPECT_EQ(strip_tags("a <b>b</b>\r\n&amp; <br>c \xC3\xA9"), "a b\r\n&amp; \nc \xC3\xA9");
  EXPECT_EQ(strip_tags(""), "");
  EXPECT_EQ(strip_tags("no tags at all"), "no tags at all");
}

}  // namespace
}  // namespace ovel::mailtext
