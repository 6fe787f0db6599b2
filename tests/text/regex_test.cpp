/*
 * Runs the regex wrapper over tables of patterns and subjects and compares flags, byte spans,
 * pieces and rewritten text with expected values. The early tests ask for one match through
 * search, find and full_match; later ones walk a whole subject with find_all, split and
 * replace_all. Offsets are bytes throughout, though matching advances by whole characters. A bad
 * subject or a search that hits its limit counts as no match, while a bad pattern throws from the
 * constructor and gives an empty result from compile.
 */
#include "text/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "text/unicode.h"

namespace ovel::text {
namespace {

using namespace std::string_literals;

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Reduces matches to begin/end byte pairs with an exclusive end, so a whole find_all result
// compares in one step: "a*" on "baaab" gives {1, 4} for the letters at bytes 1 to 3.
Spans spans_of(const std::vector<Match>& matches) {
  Spans out;
  for (const auto& m : matches) out.emplace_back(m.begin(), m.end());
  return out;
}

TEST(Regex, UnicodeAwareMatchingTable) {
  struct Case {
    std::string pattern;
    unsigned flags;
    std::string subject;
    bool found;
  };
  // The subject "٣" is one character in two bytes, so a match of ^\d$ shows both that \d takes
  // digits of other scripts and that it consumes a character, not a byte.
  const std::vector<Case> cases = {
      // \b and \w see accented letters as word characters; (?i) folds them.
      {R"((?i)\bcafé\b)", 0, "CAFÉ!", true},
      {R"((?i)\bcafé\b)", 0, "cafés", false},
      {R"((?i)\bcafé\b)", 0, "un café au lait", true},
      {R"(\bcafé)", 0, "décafé", false},
      {R"((?i)\bété\b)", 0, "L'ÉTÉ", true},
      {R"(^\w+$)", 0, "Café", true},
      {"été", Regex::kCaseless, "ÉTÉ", true},
      {"^\\d$", 0, "٣", true},
      {"^\\s$", 0, "\u00A0", true},
      // $ only at the very end; . is everything but LF.
      {"a$", 0, "a", true},
      {"a$", 0, "a\n", false},
      {"^.$", 0, "\r", true},
      {"^.$", 0, "\n", false},
      {"a.b", Regex::kDotAll, "a\nb", true},
      {"^b$", 0, "a\nb\nc", false},
      {"^b$", Regex::kMultiline, "a\nb\nc", true},
      {"^b$", Regex::kMultiline, "a\r\nb\r\nc", false},  // CR is not a line break
      {"a b # a comment", Regex::kExtended, "ab", true},
      // Typographic apostrophes are ordinary characters in classes and literals.
      {"don[o'’]t", 0, "don’t", true},
      {"[o'’]", 0, "\u2019", true},
      {"don’t reply", 0, "Please don’t reply to this", true},
      {"(?i)DON’T REPLY", 0, "please don’t reply", true},
      // A subject that is not UTF-8 matches nothing and does not throw.
      {"a", 0, "a\xFF", false},
      {"", 0, "\xC3", false},
  };
  for (const auto& c : cases) {
    const Regex re(c.pattern, c.flags);
    // Both entry points get the same subject, so they cannot drift apart unnoticed.
    EXPECT_EQ(re.search(c.subject), c.found) << c.pattern << " on " << c.subject;
    EXPECT_EQ(re.find(c.subject).has_value(), c.found) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, FullMatchMustCoverTheWholeSubject) {
  const Regex digits(R"(\d+)");
  EXPECT_TRUE(digits.full_match("123"));
  EXPECT_TRUE(digits.full_match("١٢٣"));
  EXPECT_FALSE(digits.full_match("123a"));
  EXPECT_FALSE(digits.full_match("a123"));
  // A $ that tolerated a final newline would accept this; here the newline is part of the subject
  // to be covered.
  EXPECT_FALSE(digits.full_match("123\n"));
  EXPECT_FALSE(digits.full_match(""));
  // The end is a condition of the match, not a check afterwards: the engine
  // must go on to the longer alternative.
  EXPECT_TRUE(Regex("a|ab").full_match("ab"));
  // An empty match from 0 to 0 covers an empty subject. \d+ fails on the same subject because it
  // needs one digit.
  EXPECT_TRUE(Regex("").full_match(""));
}

TEST(Regex, GroupsThatDidNotTakePartAreAbsent) {
  // The alternatives exclude one another, so a match leaves at least two groups unset. On "b" only
  // group 2 is set.
  const Regex re(R"((a)|(b)|(x*)c)");
  auto m = re.find("b");
  ASSERT_TRUE(m);
  EXPECT_EQ(re.group_count(), 3u);
  // size() counts the whole match as group 0, hence 4 for three groups.
  EXPECT_EQ(m->size(), 4u);
  EXPECT_EQ(m->group(1), std::nullopt);
  EXPECT_EQ(m->group(2), "b");
  EXPECT_EQ(m->group(3), std::nullopt);
  // str() turns an absent group into "", so only group() and span() can tell absent from empty.
  EXPECT_EQ(m->str(1), "");
  EXPECT_EQ(m->span(1), std::nullopt);
  EXPECT_EQ(m->group(4), std::nullopt);  // no such group

  // Here the third alternative wins with x* taking nothing, which makes group 3 present and empty
  // at byte 0.
  m = re.find("c");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->group(3));  // took part, matched nothing
  EXPECT_EQ(*m->group(3), "");
  EXPECT_EQ(m->span(3)->begin, 0u);
}

TEST(Regex, NamedGroups) {
  // Host and tld are optional, so "bob@" still matches. \w excludes the dot, which is why
  // "mail.gr" divides into host "mail" and tld "gr".
  const Regex re(R"((?<user>[\w.]+)@(?<host>\w+)?(?:\.(?<tld>\w+))?)");
  EXPECT_EQ(re.group_index("user"), 1u);
  EXPECT_EQ(re.group_index("tld"), 3u);
  EXPECT_EQ(re.group_index("nope"), std::nullopt);
  EXPECT_EQ(re.group_index(""), std::nullopt);

  auto m = re.find("write to zoë.k@mail.gr today");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("user"), "zoë.k");
  EXPECT_EQ(m->group("host"), "mail");
  EXPECT_EQ(m->group("tld"), "gr");
  EXPECT_EQ(m->begin(), 9u);  // byte offsets

  m = re.find("bob@");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("user"), "bob");
  EXPECT_EQ(m->group("host"), std::nullopt);
  // An unknown name reads the same as a group that took no part; group_index is what separates the
  // two.
  EXPECT_EQ(m->group("nope"), std::nullopt);

  // A match still knows its group names after its Regex has moved.
  auto compiled = Regex::compile("(?<n>x)");
  ASSERT_TRUE(compiled);
  const auto found = compiled->find("yx");
  const Regex moved = std::move(*compiled);
  EXPECT_EQ(found->group("n"), "x");
  EXPECT_EQ(moved.find("x")->group("n"), "x");
}

TEST(Regex, FindFromAnOffsetSeesWhatComesBefore) {
  const Regex word(R"(\bfoo)");
  EXPECT_FALSE(word.find("xfoo", 1));  // \b looks at the "x" before the start
  // The result counts from the start of the subject, not from the search offset. Byte 1 lies
  // inside the first "foo", so the next hit is at 4.
  EXPECT_EQ(word.find("foo foo", 1)->begin(), 4u);
  EXPECT_FALSE(word.find("foo", 4));   // past the end
  // An offset equal to the size is still valid: the empty match at the end is found there.
  EXPECT_TRUE(Regex("$").find("foo", 3));
  EXPECT_FALSE(Regex("é").find("éé", 1));  // inside a character: no match, no throw
  EXPECT_EQ(Regex("é").find("éé", 2)->begin(), 2u);
}

TEST(Regex, FindAllSkipsEmptyMatchesThatTouchThePrevious) {
  struct Case {
    std::string pattern, subject;
    Spans spans;
  };
  // For "a*" on "baaab", the empty match at 4 touches the end of {1, 4} and is dropped, and the
  // one at 5 stays. For "|a" the empty alternative wins at 0 and the search then moves on a
  // character, so the "a" itself is never reported.
  const std::vector<Case> cases = {
      {"a*", "baaab", {{0, 0}, {1, 4}, {5, 5}}},
      {"", "é😀", {{0, 0}, {2, 2}, {6, 6}}},  // one character at a time, never inside one
      {"|a", "a", {{0, 0}, {1, 1}}},
      {R"(a\K)", "aa", {{1, 1}, {2, 2}}},  // an empty match that did not start where the search did
      {R"(\w+)", "un café, deux", {{0, 2}, {3, 8}, {10, 14}}},
      {"x", "", {}},
      {"", "", {{0, 0}}},
      {"a", "a\xFF", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(spans_of(Regex(c.pattern).find_all(c.subject)), c.spans) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, SplitKeepsEmptyPiecesAtBothEndsAndCutsBetweenCharacters) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string pattern, subject;
    V pieces;
  };
  // A subject with n matches gives n + 1 pieces. The empty pattern matches "mail" at 0, 1, 2, 3
  // and 4, which makes six pieces, the first and last empty.
  const std::vector<Case> cases = {
      {"[ \t]+", "a b \t  c\td    e", {"a", "b", "c", "d", "e"}},
      {"X", "lionXXtigerXleopard", {"lion", "", "tiger", "leopard"}},
      {"::", "lion::tiger::leopard", {"lion", "tiger", "leopard"}},
      {"X", "", {""}},
      {"X", "X", {"", ""}},
      {"", "mail", {"", "m", "a", "i", "l", ""}},
      {"", "né", {"", "n", "é", ""}},
      {"0", "010", {"", "1", ""}},
      {" ", "    a  b c", {"", "", "", "", "a", "", "b", "c"}},
      {",", "no comma", {"no comma"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).split(c.subject), c.pieces) << c.pattern << " on " << c.subject;
  }
}

TEST(Regex, ReplaceAllTemplates) {
  struct Case {
    std::string pattern, subject, replacement, out;
  };
  // Braces end a group number where text follows, as in "${2}x". "$$" gives one dollar sign, so
  // "$$$0" is a literal "$" and then the whole match.
  const std::vector<Case> cases = {
      {R"((\w+)@(\w+))", "a@b, c@d", "$2 at $1", "b at a, d at c"},
      {R"((\w+)@(\w+))", "a@b", "${2}x$1x", "bxax"},
      {R"((?<u>\w+)@(?<h>\w+))", "zoë@mail", "${h}/${u}", "mail/zoë"},
      {R"(\d+)", "cost 5", "$$$0", "cost $5"},
      {R"(\d+)", "5", "$", "$"},
      {R"(\d+)", "5", "$a ${ ${}", "$a ${ ${}"},  // not a reference: plain text
      {R"(\d+)", "5", "[$9][${nope}]", "[][]"},    // no such group
      {R"((a)|(b))", "ab", "[$1|$2]", "[a|][|b]"},  // absent group: ""
      {"x*", "abc", "-", "-a-b-c-"},
      {"q", "no match", "!", "no match"},
      {"", "", "!", "!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern).replace_all(c.subject, c.replacement), c.out)
        << c.pattern << " on " << c.subject << " with " << c.replacement;
  }
}

TEST(Regex, ReplaceAllWithAFunction) {
  // Group 1 takes one character, not one byte, so to_upper receives the whole "é". Group 2 may be
  // empty for a one-letter word.
  const Regex re(R"(\b(\w)(\w*))");
  const auto out = re.replace_all("élan vital", [](const Match& m) {
    return to_upper(m.str(1)) + std::string(m.str(2));
  });
  EXPECT_EQ(out, "Élan Vital");
}

TEST(Regex, BadPatterns) {
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
  try {
    Regex bad("ab(");
    FAIL();
  } catch (const std::invalid_argument& e) {
    // Offset 3 is the length of "ab(": the error is placed where the missing parenthesis was
    // expected.
    EXPECT_NE(std::string(e.what()).find("offset 3"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(Regex::compile("[z-a]"));
  EXPECT_FALSE(Regex::compile("\xFF"));  // a pattern must be UTF-8 too
  auto ok = Regex::compile("(?<n>x)");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->pattern(), "(?<n>x)");
  EXPECT_EQ(ok->find("yx")->group("n"), "x");
}

TEST(Regex, EscapedTextMatchesOnlyItself) {
  // The s suffix keeps the bytes after the embedded NUL; as a plain C string that literal would
  // end there.
  const std::vector<std::string> literals = {
      "a.b*c", "(x)[y]{2}", "$^|?+\\", "#not a comment", "tab\there\nnul\0end"s, "café ’quoted’", "\\Qx\\E",
  };
  for (const auto& lit : literals) {
    const std::string escaped = regex_escape(lit);
    // Extended mode drops bare white space and starts a comment at "#", so the escaped text has to
    // hold in both modes.
    for (unsigned flags : {unsigned{Regex::kNone}, unsigned{Regex::kExtended}}) {
      const Regex re("^" + escaped + "$", flags);
      EXPECT_TRUE(re.full_match(lit)) << lit;
      EXPECT_FALSE(re.search(lit + "x")) << lit;
      // This needs literals that begin with a one-byte character other than "x": substr(1) drops
      // one byte, and putting the same letter back would rebuild the literal.
      EXPECT_FALSE(re.search("x" + lit.substr(1))) << lit;
    }
  }
  EXPECT_TRUE(Regex(R"(\b)" + regex_escape("a.b") + R"(\b)").search("see a.b here"));
  EXPECT_FALSE(Regex(regex_escape("a.b")).search("axb"));
}

TEST(Regex, RunawayBacktrackingGivesNoMatch) {
  // Exponential in the length of the run of "a": the match limit stops it.
  const Regex re(R"((a+)+$)");
  std::string subject(64, 'a');
  subject.push_back('b');
  EXPECT_FALSE(re.search(subject));
  EXPECT_FALSE(re.find(subject));
  EXPECT_TRUE(re.find_all(subject).empty());
  // Hitting the limit looks like an ordinary mismatch: the text comes back unchanged, and split
  // returns it as one piece.
  EXPECT_EQ(re.replace_all(subject, "x"), subject);
  EXPECT_EQ(re.split(subject), std::vector<std::string_view>{subject});
  // An ordinary pattern over a long subject stays well inside the limits.
  const std::string body(200'000, 'a');
  EXPECT_TRUE(Regex("(?:a|b)*$").full_match(body));
  EXPECT_EQ(Regex("a").find_all(body).size(), body.size());
}

TEST(Regex, OneStaticPatternManyThreads) {
  // One const object serves eight threads at once, so matching must keep no unguarded state in the
  // Regex.
  static const Regex re(R"((?i)\b(?<word>café|été)\b(?:-(\d+))?)");
  const std::string subject = "Un CAFÉ-12, un été, cafés non, ÉTÉ-7";
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto all = re.find_all(subject);
        // "cafés" fails the closing \b, which leaves three matches. The "-12" and "-7" belong to
        // the matches but not to the template, so replacement removes them.
        const bool ok = all.size() == 3 && all[0].group("word") == "CAFÉ" && all[0].group(2) == "12" &&
                        all[1].group(2) == std::nullopt && all[2].str(2) == "7" &&
                        re.replace_all(subject, "<${word}>") == "Un <CAFÉ>, un <été>, cafés non, <ÉTÉ>";
        if (!ok) ++failures;
      }
    });
  }
  // Joining comes before the count is read, and before the locals that the threads hold by
  // reference go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ovel::text
