/*
 * Feeds text to a LineSplitter in pieces and checks which lines come out, however the pieces cut
 * them. Finished lines come from next(), and an unfinished last one from rest() once the input is
 * over. A cap of 0 means no limit; with any other cap, the first line over it ends the output for
 * good and sets overlong().
 */
#include "text/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::text {
namespace {

struct Split {
  std::vector<std::string> lines;  // handed out by next(), then rest()
  bool overlong = false;
};

Split split(const std::vector<std::string>& pieces, std::size_t max_line) {
  LineSplitter splitter(max_line);
  Split out;
  for (const std::string& piece : pieces) {
    // Each piece is drained before the next is added, and every line copied into a string at once,
    // so the result does not depend on how long a handed-out line stays valid.
    splitter.append(piece);
    while (auto line = splitter.next()) out.lines.emplace_back(*line);
  }
  if (auto last = splitter.rest()) out.lines.emplace_back(*last);
  out.overlong = splitter.overlong();
  return out;
}

TEST(LineSplitter, LinesAsThePiecesArrive) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::size_t max_line;
    Lines lines;
    bool overlong;
  } cases[] = {
      {"several in one piece, an empty one kept", {"a\nbb\n\nccc"}, 0, {"a", "bb", "", "ccc"}, false},
      {"one line across many pieces", {"1", "2", "3", "4\n", "end\n"}, 0, {"1234", "end"}, false},
      {"a \"\\r\" before the \"\\n\" and at the end is dropped", {"a\r\nb\r", "\nc\r"}, 0, {"a", "b", "c"}, false},
      {"a lone \"\\r\" inside a line stays", {"a\rb\n"}, 0, {"a\rb"}, false},
      {"nothing after the last \"\\n\"", {"a\n"}, 0, {"a"}, false},
      {"a line of exactly the cap", {"aaaa\nbb", "bb\n"}, 4, {"aaaa", "bbbb"}, false},
      {"a finished line one byte over: the lines before it only", {"a\nbb", "bbb\nc\n"}, 4, {"a"}, true},
      {"an unfinished line over the cap, in small pieces", {"a\n", "bb", "bb", "b"}, 4, {"a"}, true},
      {"an unfinished last line over the cap at the end", {"a\nbbbbb"}, 4, {"a"}, true},
      {"the cap counts a \"\\r\" before the \"\\n\"", {"aaaa\r\n"}, 4, {}, true},
  };
  // In the row one byte over the cap, "bb" and "bbb" join to five bytes against a cap of 4, so "c"
  // is not handed out either, though it is short and complete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Split got = split(c.pieces, c.max_line);
    EXPECT_EQ(got.lines, c.lines);
    EXPECT_EQ(got.overlong, c.overlong);
  }
}

TEST(LineSplitter, NothingIsHeldOrHandedOutOnceALineIsTooLong) {
  LineSplitter lines(8);
  // "first" fits the cap of 8, but the 100 bytes after it are too long already, before any line
  // end arrives.
  lines.append("first\n" + std::string(100, 'x'));
  EXPECT_EQ(lines.next(), "first");
  EXPECT_EQ(lines.next(), std::nullopt);
  EXPECT_TRUE(lines.overlong());
  // The newline ends the long line, yet "later" stays back: the overlong state does not clear.
  lines.append("\nlater\n");
  EXPECT_EQ(lines.next(), std::nullopt);
  EXPECT_EQ(lines.rest(), std::nullopt);
}

}  // namespace
}  // namespace ovel::text
