// The fixed patterns of the obligation rules: every cell compiles, and over
// a corpus of English, accented, decomposed and non-Latin sentences each one
// matches exactly the spans a second, independent engine finds (ripgrep,
// run as a program, serves as that cross-check), so that a change of engine,
// flags or pattern text cannot silently change what the rules see. The few
// places where the two engines read Unicode differently are listed below
// with their reason, and must stay different: when one disappears, the list
// is out of date.
#include "obligations/patterns.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/regex_differential.h"
#include "text/regex.h"

namespace ovel::obligations::patterns {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures/pattern_corpus.txt";

// Where the engines part. Both read \w, \s and \b by Unicode, but not by
// the same tables.
constexpr std::string_view kMarks =
    "PCRE2 10.42 counts no combining mark as a word character, so a word boundary falls between a letter "
    "and its decomposed accent (\"tomorrow\" + U+0308 still holds the word \"tomorrow\"); ripgrep's engine "
    "counts marks as part of the word";
constexpr std::string_view kVowelSeparator =
    "PCRE2 reads U+180E MONGOLIAN VOWEL SEPARATOR as horizontal space (\\s), which it was before Unicode 6.3; "
    "ripgrep's engine follows today's White_Space property, which leaves it out";

constexpr testkit::KnownDifference kKnownDifferences[] = {
    {"gated", "if\u180eyou", kVowelSeparator},
    {"speaker_asks", "if\u180eyou", kVowelSeparator},
    {"code_word", "code\u0301 ", kMarks},
    {"opens", "If\u0301 you", kMarks},
    {"done_asks", "If\u0301 you", kMarks},
    {"tomorrow", "If\u0301 you", kMarks},
    {"weekday", "If\u0301 you", kMarks},
};

TEST(Patterns, EveryCellCompilesUnderItsOwnName) {
  std::set<std::string_view> names;
  for (const Cell& cell : cells()) {
    EXPECT_NO_THROW((void)cell.get()) << cell.name;
    EXPECT_TRUE(names.insert(cell.name).second) << "two cells named " << cell.name;
  }
  EXPECT_EQ(names.size(), 30u);
  // The completion pattern with the forms filled in.
  EXPECT_EQ(completion_pattern("run").find("({})"), std::string::npos);
  EXPECT_NE(completion_pattern("run").find("(ran|run)"), std::string::npos);
  ASSERT_TRUE(text::Regex::compile(completion_pattern("send")).has_value());
}

TEST(Patterns, MatchTheSpansOfASecondEngine) {
  const std::optional<std::string> rg = testkit::ripgrep();
  if (!rg) {
    if (testkit::ripgrep_required()) FAIL() << "ripgrep is missing: scripts/setup installs it";
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  std::vector<testkit::NamedPattern> patterns;
  for (const Cell& cell : cells()) patterns.push_back({cell.name, cell.get()});
  ASSERT_GT(testkit::corpus_lines(kCorpus).size(), 100u);
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, kCorpus, kKnownDifferences);
}

}  // namespace
}  // namespace ovel::obligations::patterns
