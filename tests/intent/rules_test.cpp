// The rule table as built: the shared pieces, every text anchored and
// compiled, the checker that stops the process on a malformed table, and
// questions long or strange enough to push the engine to its limits.
#include "intent/rules.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intent/parse.h"

namespace ovel::intent {
namespace {

using namespace std::chrono;

constexpr Date kToday{year{2025}, March, day{12}};

TEST(RuleTable, SharedPiecesAndEveryTextAnchored) {
  EXPECT_EQ(kMail.size(), 28u);
  EXPECT_EQ(kWhen.size(), 487u);
  EXPECT_EQ(kWho.size(), 97u);

  ASSERT_EQ(rules().size(), 120u);
  for (std::size_t i = 0; i < rules().size(); ++i) {
    const std::string& text = rules()[i].pattern.pattern();
    EXPECT_TRUE(text.starts_with('^') && text.ends_with('$')) << i << ": " << text;
    EXPECT_EQ(text.find("⟨"), std::string::npos) << i << ": a marker is left in " << text;
    EXPECT_NE(rules()[i].build, nullptr) << i;
  }
  // The pieces went in verbatim: the rule for counting a person's mail holds
  // all three.
  const std::string& count_from = rules()[28].pattern.pattern();
  EXPECT_NE(count_from.find(kMail), std::string::npos);
  EXPECT_NE(count_from.find(kWho), std::string::npos);
  EXPECT_NE(count_from.find(kWhen), std::string::npos);
}

TEST(RuleTable, CheckerCompilesAnchoredTextsInOrder) {
  const std::vector<std::string> texts = {"^a$", "^(?P<who>b)c$"};
  const std::vector<text::Regex> compiled = compile_anchored(texts);
  ASSERT_EQ(compiled.size(), 2u);
  EXPECT_TRUE(compiled[0].full_match("a"));
  EXPECT_EQ(compiled[1].pattern(), "^(?P<who>b)c$");
}

TEST(RuleTableDeathTest, CheckerStopsTheProcessOnAMalformedText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(compile_anchored(std::vector<std::string>{"^a$", "b$"}), "unanchored pattern: b\\$");
  EXPECT_DEATH(compile_anchored(std::vector<std::string>{"^a"}), "unanchored pattern: .a");
  // Anchors are checked for every text before any is compiled.
  EXPECT_DEATH(compile_anchored(std::vector<std::string>{"^(a$", "b"}), "unanchored pattern: b");
  EXPECT_DEATH(compile_anchored(std::vector<std::string>{"^(a$"}),
               "bad pattern .\\(a\\$: .*missing closing parenthesis");
}

// However long the question, the parser answers: the cheap tests refuse
// most such input, and a rule cut off by the engine's limits counts as no
// match while the other rules still run.
TEST(Parse, HostileInputGivesARefusalOrAnIntent) {
  const std::string word(50'000, 'a');
  auto words = [&](std::string head, int n) {
    for (int i = 0; i < n; ++i) head += (head.empty() ? "" : " ") + word;
    return head;
  };
  struct Case {
    std::string question;
    std::string expected;
  };
  const Case cases[] = {
      {words("", 14), "no_pattern"},
      {words("", 15), "long"},
      // Long words where the person and time groups do the work.
      {words("how many emails from", 10), "no_pattern"},
      {words("what do i owe", 4), "no_pattern"},
      {"what do i owe " + word + "'s", "obligations_with Name(" + word + ") Mine"},
      {"how many emails did i get in the last " + std::string(50'000, '9') + " days", "date_unknown"},
      {std::string(200'000, 'a'), "no_pattern"},
      {"when did " + std::string(200'000, 'a') + " last email me", "last_from Name(" + std::string(200'000, 'a') + ")"},
      // Invalid UTF-8 reaches the rules as bytes no pattern matches.
      {"how many emails from \xff\xfe", "no_pattern"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(debug_form(parse(c.question, kToday)), c.expected) << c.question.substr(0, 60);
  }
}

}  // namespace
}  // namespace ovel::intent
