// The fixed patterns of claim screening: every cell compiles, and each one
// matches exactly the spans a second engine (ripgrep, run as a program)
// finds, over the rule library's corpus and over screening's own lines
// (asks, attendance, contact verbs, list items, first-person notes, in
// several scripts).
#include "triage/patterns.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/regex_differential.h"

namespace ovel::triage::patterns {
namespace {

const std::filesystem::path kOwnCorpus = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures/pattern_corpus.txt";
const std::filesystem::path kRuleCorpus =
    std::filesystem::path(OVEL_SOURCE_DIR) / "tests/obligations/fixtures/pattern_corpus.txt";

// Where the engines part: both read \w and \b by Unicode, but not by the
// same tables.
constexpr std::string_view kMarks =
    "PCRE2 10.42 counts no combining mark as a word character, so a word boundary falls between a letter "
    "and its decomposed accent (\"Re\" + U+0301 ends a capitalised word); ripgrep's engine counts marks as "
    "part of the word";

constexpr testkit::KnownDifference kOwnDifferences[] = {
    {"capitalised", "Re\u0301sume\u0301", kMarks},
};

constexpr testkit::KnownDifference kRuleCorpusDifferences[] = {
    {"capitalised", "Cafe\u0301:", kMarks},
    {"capitalised", "Re\u0301sume\u0301 the code", kMarks},
    {"capitalised", "If\u0301 you", kMarks},
};

TEST(ScreeningPatterns, EveryCellCompilesUnderItsOwnName) {
  std::set<std::string_view> names;
  for (const Cell& cell : cells()) {
    EXPECT_NO_THROW((void)cell.get()) << cell.name;
    EXPECT_TRUE(names.insert(cell.name).second) << "two cells named " << cell.name;
  }
  EXPECT_EQ(names.size(), 12u);
}

TEST(ScreeningPatterns, MatchTheSpansOfASecondEngine) {
  const std::optional<std::string> rg = testkit::ripgrep();
  if (!rg) {
    if (testkit::ripgrep_required()) FAIL() << "ripgrep is missing: scripts/setup installs it";
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  std::vector<testkit::NamedPattern> patterns;
  for (const Cell& cell : cells()) patterns.push_back({cell.name, cell.get()});
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, kOwnCorpus, kOwnDifferences);
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, kRuleCorpus, kRuleCorpusDifferences, testkit::Coverage::MayMiss);
}

}  // namespace
}  // namespace ovel::triage::patterns
