// The parser over the question table in questions.tsv: every row's question
// must give the row's intent or refusal, and where a row names a rule, that
// rule's pattern must match the normalised question and (for an intent) be
// the rule that builds it, so a row cannot pass through the wrong rule. One
// test reads every row and reports each failing one with its line.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intent/parse.h"
#include "intent/rules.h"

namespace ovel::intent {
namespace {

const std::filesystem::path kTable = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "questions.tsv";

struct Row {
  std::size_t line = 0;
  std::string rule;  // "N", "N/D" or "-"
  std::string question;
  std::string today;
  std::string expected;
};

std::vector<std::string> cut(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

std::optional<Date> date_of(const std::string& s) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The first rule whose pattern matches and whose builder gives an intent.
std::optional<std::size_t> deciding_rule(const std::string& q, Date today) {
  for (std::size_t i = 0; i < rules().size(); ++i) {
    const auto m = rules()[i].pattern.find(q);
    if (m && rules()[i].build(*m, today)) return i;
  }
  return std::nullopt;
}

TEST(Questions, EveryRowOfTheTableParsesAsExpected) {
  std::ifstream in(kTable);
  ASSERT_TRUE(in) << kTable;
  std::vector<Row> rows;
  std::string line;
  for (std::size_t n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line.starts_with('#')) continue;
    const std::vector<std::string> cells = cut(line);
    ASSERT_EQ(cells.size(), 4u) << "line " << n << " needs rule, question, today and expected: " << line;
    rows.push_back({n, cells[0], cells[1], cells[2], cells[3]});
  }
  ASSERT_FALSE(rows.empty());

  std::set<std::size_t> named;
  for (const Row& row : rows) {
    const auto today = date_of(row.today);
    if (!today) {
      ADD_FAILURE() << "line " << row.line << ": unreadable date " << row.today;
      continue;
    }
    const std::string got = debug_form(parse(row.question, *today));
    EXPECT_EQ(got, row.expected) << "line " << row.line << ": \"" << row.question << "\"";
    if (row.rule == "-") continue;

    const std::size_t slash = row.rule.find('/');
    const std::size_t rule = std::stoul(row.rule.substr(0, slash));
    const std::size_t decider = slash == std::string::npos ? rule : std::stoul(row.rule.substr(slash + 1));
    if (rule >= rules().size()) {
      ADD_FAILURE() << "line " << row.line << ": no rule " << rule;
      continue;
    }
    named.insert(rule);
    const std::string q = normalise(row.question);
    EXPECT_TRUE(rules()[rule].pattern.find(q).has_value())
        << "line " << row.line << ": rule " << rule << " does not match \"" << q << "\"";
    const auto decided = deciding_rule(q, *today);
    if (decided) {
      EXPECT_EQ(*decided, decider) << "line " << row.line << ": \"" << q << "\" is built by rule " << *decided;
    } else {
      EXPECT_EQ(slash, std::string::npos) << "line " << row.line << ": no rule builds \"" << q << "\"";
    }
  }
  for (std::size_t i = 0; i < rules().size(); ++i) {
    EXPECT_TRUE(named.contains(i)) << "no row of the table names rule " << i;
  }
}

}  // namespace
}  // namespace ovel::intent
