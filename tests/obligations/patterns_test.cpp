// The fixed patterns of the obligation rules: every cell compiles, and over
// a corpus of English, accented, decomposed and non-Latin sentences each one
// matches exactly the spans that ripgrep's own regex engine finds, so that a
// change of engine, flags or pattern text cannot silently change what the
// rules see. The few places where the two engines read Unicode differently
// are listed below with their reason, and must stay different: when one
// disappears, the list is out of date.
#include "obligations/patterns.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rt/process.h"
#include "text/regex.h"

namespace ovel::obligations::patterns {
namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
using LineSpans = std::map<std::size_t, Spans>;  // by 1-based line number

const std::filesystem::path kCorpus = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures/pattern_corpus.txt";

std::vector<std::string> corpus_lines() {
  std::ifstream in(kCorpus, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

LineSpans our_spans(const text::Regex& re, const std::vector<std::string>& lines) {
  LineSpans out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Spans spans;
    for (const text::Match& m : re.find_all(lines[i])) spans.emplace_back(m.begin(), m.end());
    if (!spans.empty()) out[i + 1] = std::move(spans);
  }
  return out;
}

std::optional<std::string> ripgrep() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / "rg";
    if (std::filesystem::exists(p)) return p.string();
  }
  return std::nullopt;
}

// ripgrep's spans of `pattern` over the corpus, line by line.
LineSpans ripgrep_spans(const std::string& rg, std::string_view pattern) {
  rt::Command cmd{.argv = {rg, "--json", "--no-config", "--text", "--regex-size-limit", "1G", "--dfa-size-limit",
                           "1G", "-e", std::string(pattern), "--", kCorpus.string()}};
  const auto run = rt::run(cmd, {}, std::chrono::seconds(30));
  EXPECT_TRUE(run.has_value()) << (run ? "" : run.error());
  if (!run) return {};
  // 0: matches, 1: none; anything else is a refusal of the pattern.
  EXPECT_TRUE(run->status.code == 0 || run->status.code == 1) << pattern << "\n" << run->err;
  LineSpans out;
  std::istringstream lines(run->out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json event = nlohmann::json::parse(line);
    if (event.at("type") != "match") continue;
    const nlohmann::json& data = event.at("data");
    Spans& spans = out[data.at("line_number").get<std::size_t>()];
    for (const nlohmann::json& sub : data.at("submatches")) {
      spans.emplace_back(sub.at("start").get<std::size_t>(), sub.at("end").get<std::size_t>());
    }
  }
  return out;
}

struct KnownDifference {
  std::string_view cell;
  std::string_view line_start;  // the corpus line, by its first bytes
  std::string_view reason;
};

// Where the engines part. Both read \w, \s and \b by Unicode, but not by
// the same tables.
constexpr std::string_view kMarks =
    "PCRE2 10.42 counts no combining mark as a word character, so a word boundary falls between a letter "
    "and its decomposed accent (\"tomorrow\" + U+0308 still holds the word \"tomorrow\"); ripgrep's engine "
    "counts marks as part of the word";
constexpr std::string_view kVowelSeparator =
    "PCRE2 reads U+180E MONGOLIAN VOWEL SEPARATOR as horizontal space (\\s), which it was before Unicode 6.3; "
    "ripgrep's engine follows today's White_Space property, which leaves it out";

constexpr KnownDifference kKnownDifferences[] = {
    {"gated", "if\u180eyou", kVowelSeparator},
    {"speaker_asks", "if\u180eyou", kVowelSeparator},
    {"code_word", "code\u0301 ", kMarks},
    {"opens", "If\u0301 you", kMarks},
    {"done_asks", "If\u0301 you", kMarks},
    {"tomorrow", "If\u0301 you", kMarks},
    {"weekday", "If\u0301 you", kMarks},
};

const KnownDifference* known(std::string_view cell, const std::string& line) {
  for (const KnownDifference& d : kKnownDifferences) {
    if (d.cell == cell && line.starts_with(d.line_start)) return &d;
  }
  return nullptr;
}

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
  const std::optional<std::string> rg = ripgrep();
  if (!rg) {
    if (const char* ci = std::getenv("CI"); ci != nullptr && std::string_view(ci) == "true") {
      FAIL() << "ripgrep is missing: scripts/setup installs it";
    }
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  const std::vector<std::string> lines = corpus_lines();
  ASSERT_GT(lines.size(), 100u);
  std::set<std::string_view> matched_somewhere;
  for (const Cell& cell : cells()) {
    const text::Regex& re = cell.get();
    const LineSpans ours = our_spans(re, lines);
    const LineSpans theirs = ripgrep_spans(*rg, re.pattern());
    if (!ours.empty()) matched_somewhere.insert(cell.name);
    for (std::size_t n = 1; n <= lines.size(); ++n) {
      const auto a = ours.find(n);
      const auto b = theirs.find(n);
      const Spans mine = a == ours.end() ? Spans{} : a->second;
      const Spans other = b == theirs.end() ? Spans{} : b->second;
      if (const KnownDifference* d = known(cell.name, lines[n - 1])) {
        EXPECT_NE(mine, other) << cell.name << " now agrees on line " << n << ": " << lines[n - 1]
                               << "; the listed reason no longer holds: " << d->reason;
        continue;
      }
      EXPECT_EQ(mine, other) << cell.name << " on line " << n << ": " << lines[n - 1];
    }
  }
  // A corpus that never exercises a cell proves nothing about it.
  for (const Cell& cell : cells()) EXPECT_TRUE(matched_somewhere.contains(cell.name)) << cell.name;
}

}  // namespace
}  // namespace ovel::obligations::patterns
