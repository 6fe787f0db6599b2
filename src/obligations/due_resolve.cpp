// Due-date resolution (see due_resolve.h).
//
// The rules are deliberately narrow: a date is resolved only where the words
// name exactly one, or count it from the message day by a closed set of
// phrases. Anything else keeps only the words (the ledger's due_raw).
#include "obligations/due_resolve.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "obligations/clauses.h"
#include "obligations/patterns.h"
#include "text/regex.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::obligations {
namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::weekday;
using std::chrono::year;
using std::chrono::year_month_day;

// Bounds, both inclusive, for a written year. kept_year reports a year outside them as absent, so
// the mention is then dated from the message day like one without a year.
constexpr std::int32_t kFirstYear = 1970;
constexpr std::int32_t kLastYear = 2100;
// A date without a year this many days or more before the message day is
// read as next year's.
constexpr days kRollOver{31};

// The value of a run of decimal digits of any script; the patterns only
// capture runs of at most four.
std::int32_t number(std::string_view digits) {
  // A character with no digit value counts as 0. Four digits give at most 9999, so the sum cannot
  // overflow.
  std::int32_t value = 0;
  for (char32_t c : text::to_u32(digits)) value = value * 10 + std::max(0, text::digit_value(c));
  return value;
}

std::optional<std::int32_t> kept_year(std::optional<std::string_view> digits) {
  if (!digits) return std::nullopt;
  const std::int32_t y = number(*digits);
  if (y < kFirstYear || y > kLastYear) return std::nullopt;
  return y;
}

void add_mention(std::vector<DateMention>& list, std::optional<std::int32_t> year_value, std::int32_t month_value,
                 std::int32_t day_value) {
  // Only the outer bounds are checked here. Whether the month really has that day, as with 30
  // February, can depend on the year and is left to resolve_mention.
  if (month_value < 1 || month_value > 12 || day_value < 1 || day_value > 31) return;
  const DateMention mention{year_value, static_cast<unsigned>(month_value), static_cast<unsigned>(day_value)};
  // Mentions of the same month and day are merged so that a repeated date still counts as one:
  // "May 3" and "3 May 2025" become a single mention with the year 2025. Two different years for
  // that day stay separate, and resolve_due then gives up on the words.
  const auto same = std::ranges::find_if(
      list, [&](const DateMention& m) { return m.month == mention.month && m.day == mention.day; });
  if (same == list.end()) {
    list.push_back(mention);
  } else if (!same->year) {
    if (mention.year) same->year = mention.year;
  } else if (mention.year && *mention.year != *same->year) {
    list.push_back(mention);
  }
}

std::optional<std::int32_t> month_of(std::string_view word) {
  const std::optional<unsigned> m = month_number(word);
  if (!m) return std::nullopt;
  return static_cast<std::int32_t>(*m);
}

struct WeekdayName {
  std::string_view name;
  weekday day;
};

// Names are compared whole, so their order here is free. A word that the weekday pattern finds but
// this table lacks yields no hit in counted_day.
constexpr std::array<WeekdayName, 18> kWeekdays = {{
    {"monday", std::chrono::Monday},     {"mon", std::chrono::Monday},
    {"tuesday", std::chrono::Tuesday},   {"tues", std::chrono::Tuesday},
    {"tue", std::chrono::Tuesday},       {"wednesday", std::chrono::Wednesday},
    {"weds", std::chrono::Wednesday},    {"wed", std::chrono::Wednesday},
    {"thursday", std::chrono::Thursday}, {"thurs", std::chrono::Thursday},
    {"thur", std::chrono::Thursday},     {"thu", std::chrono::Thursday},
    {"friday", std::chrono::Friday},     {"fri", std::chrono::Friday},
    {"saturday", std::chrono::Saturday}, {"sat", std::chrono::Saturday},
    {"sunday", std::chrono::Sunday},     {"sun", std::chrono::Sunday},
}};

std::optional<weekday> weekday_named(std::string_view word) {
  const std::string lower = text::to_lower(word);
  for (const WeekdayName& w : kWeekdays) {
    if (w.name == lower) return w.day;
  }
  return std::nullopt;
}

// The date at 23:59:59.000 UTC; nothing for a year RFC 3339 cannot write.
ResolvedDue end_of(year_month_day date, DueSource source) {
  const int y = static_cast<int>(date.year());
  // Counting can leave the four-digit range: "tomorrow" in a message of 9999-12-31 falls in year
  // 10000 and gives no instant.
  if (y < 0 || y > 9999) return {};
  return {fmt::format("{:04}-{:02}-{:02}T23:59:59.000Z", y, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day())),
          source};
}

ResolvedDue resolve_mention(const DateMention& mention, year_month_day message_day) {
  const month m{mention.month};
  const day d{mention.day};
  // A written year is taken literally, even when the date lies long before the message; the
  // roll-over below applies only to mentions without one.
  if (mention.year) {
    const year_month_day date{year{*mention.year}, m, d};
    return date.ok() ? end_of(date, DueSource::Explicit) : ResolvedDue{};
  }
  year_month_day date{message_day.year(), m, d};
  // This check must precede the subtraction, because sys_days would silently turn 30 February 2025
  // into 2 March.
  if (!date.ok()) return {};
  // For a message of 2024-12-20, "Jan 5" lies 350 days back and becomes 2025-01-05, while "Dec 1"
  // lies only 19 days back and stays 2024-12-01, a deadline already past.
  if (sys_days(message_day) - sys_days(date) >= kRollOver) {
    date = year_month_day{message_day.year() + std::chrono::years{1}, m, d};
    // The new year needs its own check: "Feb 29" in a message of 2024-06-10 rolls over to 2025,
    // which has no such day, so nothing is resolved.
    if (!date.ok()) return {};
  }
  return end_of(date, DueSource::Explicit);
}

ResolvedDue resolve_counted(std::string_view words, year_month_day message_day) {
  const std::vector<DayHit> hits = counted_day(words, message_day);
  if (hits.empty()) return {};
  // Several hits are accepted only if they fall on the same day. "Tomorrow, Friday" resolves in a
  // message sent on a Thursday; sent on a Monday, the hits are Tuesday and Friday and the result
  // is empty.
  const bool agree =
      std::ranges::all_of(hits, [&](const DayHit& h) { return h.date == hits.front().date; });
  if (!agree) return {};
  const auto any = [&](DueSource kind) {
    return std::ranges::any_of(hits, [&](const DayHit& h) { return h.kind == kind; });
  };
  // When agreeing hits differ in kind, one source has to be stored: a weekday name wins over month
  // end, and both win over a relative word.
  const DueSource source = any(DueSource::Weekday)    ? DueSource::Weekday
                           : any(DueSource::MonthEnd) ? DueSource::MonthEnd
                                                      : DueSource::Relative;
  return end_of(hits.front().date, source);
}

}  // namespace

std::optional<unsigned> month_number(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  // The whole word must equal a three-letter form, in upper or lower case: "Sep" gives 9, but
  // "september" gives nothing, so callers must pass the abbreviation.
  const std::string lower = text::to_lower(word);
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == lower) return static_cast<unsigned>(i + 1);
  }
  return std::nullopt;
}

year_month_day next_weekday(year_month_day from, weekday target) {
  const sys_days start{from};
  // Subtracting weekdays counts forward modulo 7 and gives 0 to 6 days. From a Wednesday, Monday
  // is 5 days ahead, and Wednesday is the day itself, not a week later.
  return year_month_day{start + (target - weekday{start})};
}

std::vector<DateMention> month_days(std::string_view text) {
  // All four passes feed one list through add_mention, so a date caught by two patterns is still
  // counted once. The list follows the order of the passes, not that of the text.
  std::vector<DateMention> list;
  for (const text::Match& m : patterns::iso_date().find_all(text)) {
    add_mention(list, kept_year(m.group(1)), number(m.str(2)), number(m.str(3)));
  }
  for (const text::Match& m : patterns::month_day().find_all(text)) {
    if (const auto mon = month_of(m.str(1))) add_mention(list, kept_year(m.group(3)), *mon, number(m.str(2)));
  }
  for (const text::Match& m : patterns::day_month().find_all(text)) {
    if (const auto mon = month_of(m.str(2))) add_mention(list, kept_year(m.group(3)), *mon, number(m.str(1)));
  }
  for (const text::Match& m : patterns::slash_date().find_all(text)) {
    const std::optional<std::string_view> year_part = m.group(3);
    // A slash date whose year does not have exactly four digits is dropped whole, not kept as a
    // date without a year.
    if (year_part && text::code_points(*year_part) != 4) continue;
    const std::int32_t first = number(m.str(1));
    const std::int32_t second = number(m.str(2));
    // Only a number above 12 shows which part is the day: 25/12 and 12/25 both mean 25 December. A
    // date such as 5/6 can be read either way and adds no mention.
    if (first >= 13 && second <= 12) {
      add_mention(list, kept_year(year_part), second, first);
    } else if (first <= 12 && second >= 13) {
      add_mention(list, kept_year(year_part), first, second);
    }
  }
  return list;
}

std::vector<DateMention> day_first_mentions(std::string_view text) {
  // Repeats the day-first pass of month_days on a list of its own, so a change in how such dates
  // are read belongs in both places.
  std::vector<DateMention> list;
  for (const text::Match& m : patterns::day_month().find_all(text)) {
    if (const auto mon = month_of(m.str(2))) add_mention(list, kept_year(m.group(3)), *mon, number(m.str(1)));
  }
  return list;
}

std::vector<DayHit> counted_day(std::string_view text, year_month_day message_day) {
  const sys_days d{message_day};
  std::vector<DayHit> hits;
  if (patterns::today().search(text)) hits.push_back({message_day, DueSource::Relative});
  if (patterns::tomorrow().search(text)) hits.push_back({year_month_day{d + days{1}}, DueSource::Relative});
  // Each weekday named is a separate hit, so "Monday or Friday" gives two dates that
  // resolve_counted then rejects as disagreeing.
  for (const text::Match& m : patterns::weekday().find_all(text)) {
    if (const auto named = weekday_named(m.str())) {
      hits.push_back({next_weekday(message_day, *named), DueSource::Weekday});
    }
  }
  if (patterns::month_end().search(text)) {
    // The calendar type works out the length of the month, so a message in February 2024 gives the
    // 29th.
    const std::chrono::year_month_day_last last{message_day.year(), std::chrono::month_day_last{message_day.month()}};
    hits.push_back({year_month_day{last}, DueSource::MonthEnd});
  }
  // Phrases such as end of day count only when nothing else named a day. Otherwise "end of day
  // Friday" would add the message day next to Friday, and the two would cancel each other in
  // resolve_counted.
  if (hits.empty() && patterns::same_day().search(text)) hits.push_back({message_day, DueSource::Relative});
  return hits;
}

ResolvedDue resolve_due(std::string_view due_words, std::string_view sent_at) {
  const std::optional<text::Instant> sent = text::parse_rfc3339(sent_at);
  // Without a readable sending time there is no day to count from, so even a fully written date is
  // not resolved.
  if (!sent) return {};
  // Checked before the words are searched for dates, so that the date inside a time stamp is not
  // taken as a deadline.
  if (is_machine_written(due_words)) return {};
  // The message day is the UTC day, which can differ from the sender's: 23:30 on 1 May at offset
  // -05:00 is already 2 May here.
  const year_month_day message_day{std::chrono::floor<days>(*sent)};
  const std::vector<DateMention> mentions = month_days(due_words);
  // A single written date wins without a look at any counted words, so in "Friday 3 May" the
  // weekday is not compared with the date.
  if (mentions.size() == 1) return resolve_mention(mentions.front(), message_day);
  // Two or more different dates leave the due words unresolved; falling through to the counted
  // phrases would choose a day in spite of the conflict.
  if (mentions.size() > 1) return {};
  return resolve_counted(due_words, message_day);
}

}  // namespace ovel::obligations
