// Due-date resolution: named dates, counted phrases, and every way the words
// resolve to no instant.
#include "obligations/due_resolve.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

struct Case {
  std::string_view words;
  std::string_view sent_at;
  std::optional<std::string_view> due_at;  // nothing: no instant
  DueSource source;
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const ResolvedDue got = resolve_due(c.words, c.sent_at);
    const std::optional<std::string> want = c.due_at ? std::optional<std::string>(*c.due_at) : std::nullopt;
    EXPECT_EQ(got.due_at, want) << '"' << c.words << "\" sent " << c.sent_at;
    EXPECT_EQ(got.source, c.source) << '"' << c.words << "\" sent " << c.sent_at;
  }
}

constexpr std::string_view kAug14 = "2026-08-14T10:00:00.000Z";  // a Friday

TEST(ResolveDue, OneNamedDateIsExplicit) {
  expect_cases({
      // A year is inferred from the message day, and rolls over only from 31
      // days back.
      {"Jan 5", "2026-12-20T09:00:00.000Z", "2027-01-05T23:59:59.000Z", DueSource::Explicit},
      {"Jan 5", "2026-02-04T09:00:00.000Z", "2026-01-05T23:59:59.000Z", DueSource::Explicit},
      {"Jan 5", "2026-02-05T09:00:00.000Z", "2027-01-05T23:59:59.000Z", DueSource::Explicit},
      // Slash dates only when one number cannot be a month.
      {"13/1/2026", kAug14, "2026-01-13T23:59:59.000Z", DueSource::Explicit},
      {"1/13/2026", kAug14, "2026-01-13T23:59:59.000Z", DueSource::Explicit},
      {"by 20/8", kAug14, "2026-08-20T23:59:59.000Z", DueSource::Explicit},
      // Once a date is named, no phrase is counted.
      {"Friday, 14 August", "2026-08-10T09:00:00.000Z", "2026-08-14T23:59:59.000Z", DueSource::Explicit},
      {"tomorrow, Sept 3rd", kAug14, "2026-09-03T23:59:59.000Z", DueSource::Explicit},
      {"the 2nd of March 2027", kAug14, "2027-03-02T23:59:59.000Z", DueSource::Explicit},
      {"2026-09-01", kAug14, "2026-09-01T23:59:59.000Z", DueSource::Explicit},
      // One date said twice is one date; a year given once fills the other.
      {"14 Aug (August 14th)", "2026-08-01T09:00:00.000Z", "2026-08-14T23:59:59.000Z", DueSource::Explicit},
      {"14 Aug, i.e. 14 Aug 2027", kAug14, "2027-08-14T23:59:59.000Z", DueSource::Explicit},
      // A year outside 1970..2100 is dropped: 4 March of the inferred year.
      {"2150-03-04", kAug14, "2027-03-04T23:59:59.000Z", DueSource::Explicit},
      // The message day is the UTC date of the received time.
      // 21:00 UTC on 31 December: 1 December lies 30 days back and keeps the year.
      {"Dec 1", "2027-01-01T02:00:00+05:00", "2026-12-01T23:59:59.000Z", DueSource::Explicit},
  });
}

TEST(ResolveDue, CountedPhrasesStartFromTheMessageDay) {
  expect_cases({
      {"by 5pm", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Relative},
      {"EOD", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Relative},
      {"before 9:30", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Relative},
      {"tonight", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Relative},
      {"tomorrow", kAug14, "2026-08-15T23:59:59.000Z", DueSource::Relative},
      {"Friday EOD", "2026-08-11T09:00:00.000Z", "2026-08-14T23:59:59.000Z", DueSource::Weekday},
      // A weekday named on that weekday is the day itself; "next" changes nothing.
      {"by Friday", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Weekday},
      {"next Fri", kAug14, "2026-08-14T23:59:59.000Z", DueSource::Weekday},
      {"Thurs", kAug14, "2026-08-20T23:59:59.000Z", DueSource::Weekday},
      // Phrases that agree: tomorrow on a Thursday is the Friday.
      {"tomorrow (Friday)", "2026-08-13T09:00:00.000Z", "2026-08-14T23:59:59.000Z", DueSource::Weekday},
      {"end of month", "2026-12-10T09:00:00.000Z", "2026-12-31T23:59:59.000Z", DueSource::MonthEnd},
      {"end of month", "2026-02-03T09:00:00.000Z", "2026-02-28T23:59:59.000Z", DueSource::MonthEnd},
      {"month-end", "2028-02-03T09:00:00.000Z", "2028-02-29T23:59:59.000Z", DueSource::MonthEnd},
      // 06:30 UTC on 15 August.
      {"today", "2026-08-14T23:30:00-07:00", "2026-08-15T23:59:59.000Z", DueSource::Relative},
  });
}

TEST(ResolveDue, EverythingElseIsNone) {
  const std::optional<std::string_view> none;
  expect_cases({
      {"5/1/2026", kAug14, none, DueSource::None},    // both numbers could be months
      {"4/13/26", kAug14, none, DueSource::None},     // a two-digit year
      {"Feb 29", "2026-01-10T09:00:00.000Z", none, DueSource::None},
      {"Feb 29", "2028-04-15T09:00:00.000Z", none, DueSource::None},  // rolled over into 2029
      {"31 April", kAug14, none, DueSource::None},
      {"31 April 2027", kAug14, none, DueSource::None},
      {"2026-08-14 17:00", kAug14, none, DueSource::None},  // a time stamp
      {"17:00:00", kAug14, none, DueSource::None},
      {"14 Aug or 21 Aug", kAug14, none, DueSource::None},
      {"14 Aug 2026 or Aug 14, 2027", kAug14, none, DueSource::None},
      {"Monday or Tuesday", kAug14, none, DueSource::None},
      {"today or tomorrow", kAug14, none, DueSource::None},
      {"next week", kAug14, none, DueSource::None},
      {"in three days", kAug14, none, DueSource::None},
      {"end of the week", kAug14, none, DueSource::None},
      {"asap", kAug14, none, DueSource::None},
      {"", kAug14, none, DueSource::None},
      {"tomorrow", "yesterday", none, DueSource::None},
      {"tomorrow", "", none, DueSource::None},
      // A roll-over past the last year RFC 3339 can write.
      {"Jan 5", "9999-12-20T09:00:00Z", none, DueSource::None},
  });
}

TEST(MonthDays, MentionsInOrderWithoutRepeats) {
  using M = std::vector<DateMention>;
  EXPECT_EQ(month_days("14 Aug and 14 Aug 2026"), (M{{2026, 8, 14}}));
  EXPECT_EQ(month_days("14 Aug 2026, Aug 14, 2027"), (M{{2027, 8, 14}, {2026, 8, 14}}));
  // ISO first, then month-day, then day-month, then slashes.
  EXPECT_EQ(month_days("3 May; June 2; 2026-07-01; 25/12"),
            (M{{2026, 7, 1}, {std::nullopt, 6, 2}, {std::nullopt, 5, 3}, {std::nullopt, 12, 25}}));
  // Out-of-range numbers are no mention; the month's length is not tested.
  EXPECT_EQ(month_days("2026-13-01 2026-02-31 Feb 32 0/15"), (M{{2026, 2, 31}}));
  // Digits of another script count as digits.
  EXPECT_EQ(month_days("\u0661\u0664 Aug"), (M{{std::nullopt, 8, 14}}));
}

TEST(MonthNumber, ExactlyTheThreeLetterAbbreviations) {
  EXPECT_EQ(month_number("jan"), 1u);
  EXPECT_EQ(month_number("SEP"), 9u);
  EXPECT_EQ(month_number("Dec"), 12u);
  for (std::string_view word : {"sept", "september", "ja", "", "j\u0430n"}) {
    EXPECT_EQ(month_number(word), std::nullopt) << word;
  }
}

TEST(NextWeekday, SameDayOrUpToSixDaysLater) {
  const year_month_day friday = 2026y / August / 14;
  EXPECT_EQ(next_weekday(friday, Friday), friday);
  EXPECT_EQ(next_weekday(friday, Saturday), 2026y / August / 15);
  EXPECT_EQ(next_weekday(friday, Thursday), 2026y / August / 20);
  // Across a month and a year.
  EXPECT_EQ(next_weekday(2026y / December / 31, Monday), 2027y / January / 4);
}

TEST(CountedDay, SameDayPhrasesOnlyWithoutOtherPhrases) {
  const year_month_day thursday = 2026y / August / 13;
  using H = std::vector<DayHit>;
  EXPECT_EQ(counted_day("EOD", thursday), (H{{thursday, DueSource::Relative}}));
  EXPECT_EQ(counted_day("Friday 5pm", thursday), (H{{2026y / August / 14, DueSource::Weekday}}));
  EXPECT_EQ(counted_day("Mon or Wed", thursday),
            (H{{2026y / August / 17, DueSource::Weekday}, {2026y / August / 19, DueSource::Weekday}}));
  EXPECT_TRUE(counted_day("wedding season", thursday).empty());
}

}  // namespace
}  // namespace ovel::obligations
