// The readers the rule builders are made of: the person phrase, the domain
// inside it, the time phrase (required or optional), the class word and the
// day count.
#include "intent/fields.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "text/regex.h"

namespace ovel::intent {
namespace {

using namespace std::chrono;

// A Wednesday in mid-month: its Monday-to-Sunday week runs 10 to 16 March, which is the span the
// "this week" cases expect.
constexpr Date kToday{year{2025}, March, day{12}};

// A match with group "who" or "when" holding `phrase`, or, for nullopt, a
// match in which the group did not take part.
text::Match match_with(std::string_view group, std::optional<std::string> phrase) {
  // The "set:" prefix keeps two inputs apart that would otherwise look alike: an empty phrase
  // gives "set:" and a group that matched nothing, while nullopt gives "unset" and a group that
  // took no part. kDotAll lets the phrase hold a newline.
  static const text::Regex who_re(R"re(^(?:set:(?P<who>.*)|unset)$)re", text::Regex::kDotAll);
  static const text::Regex when_re(R"re(^(?:set:(?P<when>.*)|unset)$)re", text::Regex::kDotAll);
  // A Match views its subject; a deque never moves what it holds.
  static std::deque<std::string> subjects;
  // The deque is static and is not cleared, so the text behind a returned Match outlives this call
  // and the whole loop of a test.
  subjects.push_back(phrase ? "set:" + *phrase : "unset");
  const auto m = (group == "who" ? who_re : when_re).find(subjects.back());
  EXPECT_TRUE(m.has_value());
  return *m;
}

// Folds both outcomes into one string, so a table can list readings and refusals in the same
// column. The form is printed too, because "Name(x)" and "Address(x)" are different results for
// the same text.
std::string shown(const std::expected<Who, Refusal>& w) {
  if (!w) return std::string(word(w.error()));
  return (w->form == Who::Form::Address ? "Address(" : "Name(") + w->text + ")";
}

TEST(Who, ReadsNamesAddressesAndRefusesNonNames) {
  struct Case {
    std::optional<std::string> phrase;
    std::string expected;
  };
  // A possessive ending and outer spaces go before the phrase is judged, so "'s" is refused like
  // an empty one. Two letters suffice ("jo"), but a single letter refuses the whole phrase, even
  // after a good name ("sam x"). With nothing before its "@", "@northwind.test" stays a Name, the
  // form as_domain is given below.
  const Case cases[] = {
      {"sam", "Name(sam)"},
      {"sam's", "Name(sam)"},
      {"sam lee's", "Name(sam lee)"},
      {"  sam lee  ", "Name(sam lee)"},
      {"jo", "Name(jo)"},
      {"@northwind.test", "Name(@northwind.test)"},
      {"sam@northwind.test", "Address(sam@northwind.test)"},
      {"sam@northwind.test's", "Address(sam@northwind.test)"},
      {"the boss", "person_slot"},
      {"my manager", "person_slot"},
      {"x", "person_slot"},
      {"sam x", "person_slot"},
      {"someone", "person_slot"},
      {"emails", "person_slot"},
      {"'s", "person_slot"},
      {"   ", "person_slot"},
      {"", "person_slot"},
      {std::nullopt, "person_slot"},
  };
  for (const Case& c : cases) {
    // "(no group)" in the failure text tells the nullopt case from the empty phrase, which would
    // both print as nothing.
    EXPECT_EQ(shown(who(match_with("who", c.phrase))), c.expected) << (c.phrase ? *c.phrase : "(no group)");
  }
}

TEST(AsDomain, OnlyADottedNameWithALetterTopLevel) {
  struct Case {
    std::string text;
    std::optional<std::string> domain;
  };
  // Leading "@" signs are dropped however many there are, but one inside the text gives no domain.
  // The last label needs at least two characters and no digit: "t" and "t3st" both fail.
  const Case cases[] = {
      {"northwind.test", "northwind.test"},
      {"@northwind.test", "northwind.test"},
      {"@@mail.northwind.test", "mail.northwind.test"},
      {"northwind.t3st", std::nullopt},
      {"northwind.t", std::nullopt},
      {"northwind.", std::nullopt},
      {"northwind", std::nullopt},
      {"north wind.test", std::nullopt},
      {"sam@northwind.test", std::nullopt},
  };
  for (const Case& c : cases) {
    // The Who is built by hand, not read by who(), so each text reaches as_domain exactly as
    // written.
    EXPECT_EQ(as_domain(Who{Who::Form::Name, c.text}), c.domain) << c.text;
  }
}

// Three outcomes: a refusal prints its word, an empty optional prints "no window", and otherwise
// the second dereference reaches the range.
std::string shown(const std::expected<std::optional<DayRange>, Refusal>& w) {
  if (!w) return std::string(word(w.error()));
  return *w ? when::debug_form(**w) : "no window";
}

std::string shown(const std::expected<DayRange, Refusal>& w) {
  return w ? when::debug_form(*w) : std::string(word(w.error()));
}

// Absent and blank phrases count as no window for when_opt. A phrase that is there but cannot be
// read is refused by both readers, so it does not silently widen an optional window.
TEST(When, AnAbsentPhraseIsNoWindowOnlyWhereTheWindowIsOptional) {
  EXPECT_EQ(shown(when_opt(match_with("when", std::nullopt), kToday)), "no window");
  EXPECT_EQ(shown(when_opt(match_with("when", "  "), kToday)), "no window");
  EXPECT_EQ(shown(when_opt(match_with("when", " this week "), kToday)), "Span(2025-03-10..2025-03-16)");
  EXPECT_EQ(shown(when_opt(match_with("when", "since next year"), kToday)), "date_unknown");

  EXPECT_EQ(shown(when_req(match_with("when", std::nullopt), kToday)), "date_unknown");
  EXPECT_EQ(shown(when_req(match_with("when", "this week"), kToday)), "Span(2025-03-10..2025-03-16)");
  EXPECT_EQ(shown(when_req(match_with("when", "since next year"), kToday)), "date_unknown");
}

TEST(ClassOf, EveryWordOfTheTableAndNothingElse) {
  struct Case {
    std::string_view word;
    std::optional<std::string_view> label;
  };
  // Lookup is by exact, case-sensitive text: "marketing emails" has a label, while "marketing
  // email" and "Marketing" have none.
  const Case cases[] = {
      {"human", "human"},
      {"personal", "human"},
      {"from people", "human"},
      {"from real people", "human"},
      {"alerts", "notification"},
      {"automated", "notification"},
      {"notification", "notification"},
      {"notifications", "notification"},
      {"receipt", "transactional"},
      {"receipts", "transactional"},
      {"transactional", "transactional"},
      {"invites", "calendar"},
      {"calendar", "calendar"},
      {"calendar invites", "calendar"},
      {"marketing", "marketing"},
      {"newsletter", "marketing"},
      {"newsletters", "marketing"},
      {"promotions", "marketing"},
      {"promotional", "marketing"},
      {"marketing mail", "marketing"},
      {"marketing emails", "marketing"},
      {"marketing e-mails", "marketing"},
      {"spam", std::nullopt},
      {"marketing email", std::nullopt},
      {"Marketing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(class_of(c.word), c.label) << c.word;
}

TEST(DaysOf, NumberWordsAndDigitsThatFitThirtyTwoBits) {
  struct Case {
    std::string_view word;
    std::optional<std::uint32_t> days;
  };
  // The largest count is 4294967295, which is 2^32 - 1; one more gives nullopt instead of wrapping
  // to 0. One leading "+" is accepted and leading zeros stay decimal. Zero is returned as a count,
  // not refused. The words differ from those parse_phrase takes: "six" is unknown here, yet "last
  // six days" is a readable date phrase.
  const Case cases[] = {
      {"a", 1},           {"one", 1},         {"two", 2},          {"couple of", 2},
      {"a couple of", 2}, {"few", 3},         {"a few", 3},        {"three", 3},
      {"four", 4},        {"five", 5},        {"seven", 7},        {"a week", 7},
      {"+12", 12},        {"0", 0},           {"007", 7},          {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},           {"99999999999999999999", std::nullopt},
      {"six", std::nullopt},                  {"ten", std::nullopt},
      {"+", std::nullopt},                    {"-", std::nullopt},
      {"-3", std::nullopt},                   {"++3", std::nullopt},
      {"3 ", std::nullopt},                   {"12a", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(days_of(c.word), c.days) << "\"" << c.word << "\"";
}

}  // namespace
}  // namespace ovel::intent
