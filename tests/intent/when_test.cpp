// Date phrases: the grammar's edges that the question table cannot reach
// through the time-phrase pattern, and the words answers print for a range.
#include "intent/when.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace ovel::when {
namespace {

using namespace std::chrono;

// Does not test ok(), so an impossible day would pass through unnoticed; give it real calendar
// days.
Date on(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

// The copy into a std::string is needed because sscanf reads up to a terminating null, which a
// string_view does not promise. A text that does not yield three numbers is reported as a failure,
// but the test carries on.
Date iso(std::string_view s) {
  int y = 0;
  unsigned m = 0, d = 0;
  EXPECT_EQ(std::sscanf(std::string(s).c_str(), "%d-%u-%u", &y, &m, &d), 3) << s;
  return on(y, m, d);
}

// The fixed "today" for the describe and weekday tests. Relative words and weekday distances are
// counted from it, so changing it shifts most of their expected values.
const Date kWednesday = on(2025, 3, 12);

// "nothing" stands for an empty result, so unreadable phrases sit in the same table as readable
// ones.
std::string parsed(std::string_view phrase, Date today) {
  const auto range = parse_phrase(phrase, today);
  return range ? debug_form(*range) : "nothing";
}

// Each case carries its own today, since many edges show only on certain days: a Monday or Sunday
// for weeks, a Saturday for weekends, 31 March for stepping back into a shorter month.
TEST(ParsePhrase, EdgesOfTheGrammar) {
  struct Case {
    std::string_view phrase;
    std::string_view today;
    std::string_view expected;
  };
  // For "the last N units" the span starts at today minus (days - 1), so today is one of the days.
  // A week counts as 7 days and a month as 30: "last a month" from 12 March starts on 11 February,
  // 18 days in February plus 12 in March. The limit of 366 applies to the count, not to the days:
  // 366 months is 10980 days and is accepted, while 367 days is not.
  const Case cases[] = {
      {"  today ", "2025-03-12", "Day(2025-03-12)"},
      {"", "2025-03-12", "nothing"},
      {"on 2025-02-28", "2025-03-12", "Day(2025-02-28)"},
      {"on last week", "2025-03-12", "Span(2025-03-03..2025-03-09)"},
      {"2026-01-05", "2025-03-12", "Day(2026-01-05)"},  // a written date may lie ahead
      {"2025-02-29", "2025-03-12", "nothing"},
      {"2025-3-05", "2025-03-12", "nothing"},
      {"this morning", "2025-03-12", "Day(2025-03-12)"},
      {"tomorrow", "2025-03-12", "Day(2025-03-13)"},
      {"while i was asleep", "2025-03-12", "Span(2025-03-11..2025-03-12)"},
      {"in the past week", "2025-03-12", "Span(2025-03-06..2025-03-12)"},
      {"late", "2025-03-12", "Overdue"},
      {"overdue", "2025-03-12", "Overdue"},
      // Weeks start on Monday, whichever day today is.
      {"this week", "2025-03-10", "Span(2025-03-10..2025-03-16)"},
      {"this week", "2025-03-16", "Span(2025-03-10..2025-03-16)"},
      {"last week", "2025-03-16", "Span(2025-03-03..2025-03-09)"},
      // Months across a year's end and a leap day.
      {"this month", "2024-12-31", "Span(2024-12-01..2024-12-31)"},
      {"last month", "2025-01-15", "Span(2024-12-01..2024-12-31)"},
      {"this month", "2024-02-10", "Span(2024-02-01..2024-02-29)"},
      {"last month", "2024-03-31", "Span(2024-02-01..2024-02-29)"},
      // The weekend ends on the latest Sunday, today included.
      {"over the weekend", "2025-03-15", "Span(2025-03-08..2025-03-09)"},
      {"last weekend", "2025-03-16", "Span(2025-03-15..2025-03-16)"},
      {"the weekend", "2025-03-17", "Span(2025-03-15..2025-03-16)"},
      // "since": today's weekday counts, a start after today reads as nothing.
      {"since wednesday", "2025-03-12", "Span(2025-03-12..2025-03-12)"},
      {"since thursday", "2025-03-12", "Span(2025-03-06..2025-03-12)"},
      {"since sun", "2025-03-12", "Span(2025-03-09..2025-03-12)"},
      {"since yesterday", "2025-03-12", "Span(2025-03-11..2025-03-12)"},
      {"since the start of the week", "2025-03-12", "Span(2025-03-10..2025-03-12)"},
      {"since the beginning of the month", "2025-03-12", "Span(2025-03-01..2025-03-12)"},
      {"since 2025-03-12", "2025-03-12", "Span(2025-03-12..2025-03-12)"},
      {"since 2025-03-13", "2025-03-12", "nothing"},
      {"since 2025-02-30", "2025-03-12", "nothing"},
      {"since then", "2025-03-12", "nothing"},
      // "last <weekday>" is strictly before today; "next <weekday>" strictly after.
      {"last wed", "2025-03-12", "Day(2025-03-05)"},
      {"last tuesday", "2025-03-12", "Day(2025-03-11)"},
      {"next thurs", "2025-03-12", "Day(2025-03-13)"},
      {"next wednesday", "2025-03-12", "Day(2025-03-19)"},
      {"next tue", "2025-03-12", "Day(2025-03-18)"},
      {"thursday", "2025-03-12", "Day(2025-03-06)"},
      {"next year", "2025-03-12", "nothing"},
      // "the last N units": a count and a unit, today included.
      {"last 1 day", "2025-03-12", "Span(2025-03-12..2025-03-12)"},
      {"the last +3 days", "2025-03-12", "Span(2025-03-10..2025-03-12)"},
      {"the past couple weeks", "2025-03-12", "Span(2025-02-27..2025-03-12)"},
      {"in the last ten days", "2025-03-12", "Span(2025-03-03..2025-03-12)"},
      {"last six days", "2025-03-12", "Span(2025-03-07..2025-03-12)"},
      {"last a month", "2025-03-12", "Span(2025-02-11..2025-03-12)"},
      {"last 366 months", "2025-03-12", "Span(1995-02-19..2025-03-12)"},
      {"last 367 days", "2025-03-12", "nothing"},
      {"last 0 days", "2025-03-12", "nothing"},
      {"last + days", "2025-03-12", "nothing"},
      {"last couple of days", "2025-03-12", "nothing"},
      {"last 3 fortnights", "2025-03-12", "nothing"},
      {"the past month", "2025-03-12", "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.phrase, iso(c.today)), c.expected) << "\"" << c.phrase << "\" on " << c.today;
  }
}

// Only the days next to today and today itself get a relative word; other single days get the
// weekday and the full month name. Spans use short month names and stay spans even when both ends
// are today. No year is printed, even for a span from December into January.
TEST(Describe, WritesTheWordsAnswersPrint) {
  struct Case {
    DayRange range;
    std::string_view text;
  };
  const Case cases[] = {
      {Day{kWednesday}, "today"},
      {Day{on(2025, 3, 11)}, "yesterday"},
      {Day{on(2025, 3, 13)}, "tomorrow"},
      {Day{on(2025, 3, 10)}, "on Monday 10 March"},
      {Day{on(2025, 2, 28)}, "on Friday 28 February"},
      {Day{on(2025, 9, 7)}, "on Sunday 7 September"},
      {Span{on(2025, 2, 27), kWednesday}, "from 27 Feb to 12 Mar"},
      {Span{on(2024, 12, 29), on(2025, 1, 4)}, "from 29 Dec to 4 Jan"},
      {Span{on(2025, 9, 1), on(2025, 9, 30)}, "from 1 Sep to 30 Sep"},
      {Span{kWednesday, kWednesday}, "from 12 Mar to 12 Mar"},
      {Overdue{}, "overdue"},
  };
  // debug_form in the failure text gives the full dates, which the described words leave out.
  for (const Case& c : cases) EXPECT_EQ(c.range.describe(kWednesday), c.text) << debug_form(c.range);
}

// Names must match exactly: capitals and a trailing space are refused, so trimming is the caller's
// work. Short forms are a fixed list, not prefixes: "tues" and "thurs" are known, "weds" and "fr"
// are not.
TEST(Weekdays, WordsAndCounting) {
  for (std::string_view w : {"mon", "monday"}) EXPECT_EQ(weekday_of(w), Monday) << w;
  for (std::string_view w : {"tue", "tues", "tuesday"}) EXPECT_EQ(weekday_of(w), Tuesday) << w;
  for (std::string_view w : {"wed", "wednesday"}) EXPECT_EQ(weekday_of(w), Wednesday) << w;
  for (std::string_view w : {"thu", "thur", "thurs", "thursday"}) EXPECT_EQ(weekday_of(w), Thursday) << w;
  for (std::string_view w : {"fri", "friday"}) EXPECT_EQ(weekday_of(w), Friday) << w;
  for (std::string_view w : {"sat", "saturday"}) EXPECT_EQ(weekday_of(w), Saturday) << w;
  for (std::string_view w : {"sun", "sunday"}) EXPECT_EQ(weekday_of(w), Sunday) << w;
  for (std::string_view w : {"Monday", "weds", "fr", "", "monday "}) EXPECT_EQ(weekday_of(w), std::nullopt) << w;

  // The day itself counts, so asking for Wednesday on a Wednesday returns the same date. That fits
  // "since wednesday", which starts today, but not "last wednesday", which must fall strictly
  // earlier.
  EXPECT_EQ(last_weekday(kWednesday, Wednesday), kWednesday);
  // The weekday after today's is the farthest back: Thursday lies six days before this Wednesday.
  EXPECT_EQ(last_weekday(kWednesday, Thursday), on(2025, 3, 6));
  // 1 January 2025 is a Wednesday, so the Sunday three days earlier falls in the previous year.
  EXPECT_EQ(last_weekday(on(2025, 1, 1), Sunday), on(2024, 12, 29));
  EXPECT_EQ(first_of_month(kWednesday), on(2025, 3, 1));
  EXPECT_EQ(first_of_month(on(2024, 2, 29)), on(2024, 2, 1));
}

}  // namespace
}  // namespace ovel::when
