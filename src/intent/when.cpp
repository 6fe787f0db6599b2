// The date-phrase grammar: fixed phrases first, then the "since", "on",
// "in the last", "the last", "last" and "next" prefixes, a weekday alone and
// a written date. The fixed phrases come first so that "last week", "last
// night" and "the last week" never reach the prefix rules.
#include "intent/when.h"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "obligations/due_resolve.h"
#include "text/unicode.h"

namespace ovel::when {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::weekday;

// A year_month_day has no day arithmetic of its own, so the step goes through sys_days, which
// carries it over month and year ends: 1 March 2025 minus 1 is 28 February.
Date plus(Date d, long n) { return Date{sys_days{d} + days{n}}; }

// Monday 0 .. Sunday 6.
unsigned monday_based(Date d) { return weekday{sys_days{d}}.iso_encoding() - 1; }

// The cast to long comes before the minus sign, because negating the unsigned count would wrap. On
// Wednesday 12 March 2025 the count is 2, which gives Monday 10 March.
Date monday_of(Date d) { return plus(d, -static_cast<long>(monday_based(d))); }

// The calendar supplies the last day, so leap years need no case here.
Date last_of_month(Date d) { return Date{d.year() / d.month() / std::chrono::last}; }

// Exactly four digits, a hyphen, two digits, a hyphen, two digits, naming a
// day the calendar has ("2025-02-30" is not a date).
std::optional<Date> written_date(std::string_view s) {
  // The length test has to come first, since it is what makes the indexing here and in `digits`
  // stay inside the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const auto y = digits(0, 4);
  const auto m = digits(5, 2);
  const auto d = digits(8, 2);
  if (!y || !m || !d) return std::nullopt;
  // Two digits can still spell month 13 or day 0. Building such a date is allowed, and ok() below
  // is what refuses it.
  const Date date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                  std::chrono::day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The count words of "the last N units"; digits are read apart.
std::optional<unsigned> count_word(std::string_view w) {
  struct Entry {
    std::string_view word;
    unsigned value;
  };
  // Each entry is a single word because parse_last_n takes exactly two: "few days" reads as 3
  // days, while "couple of days" has three words and is refused.
  static constexpr std::array<Entry, 11> kWords = {{{"a", 1}, {"one", 1}, {"two", 2}, {"couple", 2}, {"few", 3},
                                                     {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6},
                                                     {"seven", 7}, {"ten", 10}}};
  for (const Entry& e : kWords) {
    if (e.word == w) return e.value;
  }
  std::string_view digits = w;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit keeps a long run of digits from overflowing. Leading zeros pass,
    // so "007" is 7.
    if (v > 366) return std::nullopt;
  }
  // Zero must not get through: parse_last_n subtracts 1 from an unsigned product, which would
  // wrap.
  if (v < 1) return std::nullopt;
  return static_cast<unsigned>(v);
}

// Weeks and months are plain day counts here, not calendar units, so "2 months" is 60 days
// whatever the months involved.
std::optional<unsigned> unit_days(std::string_view w) {
  if (w == "day" || w == "days") return 1;
  if (w == "week" || w == "weeks") return 7;
  if (w == "month" || w == "months") return 30;
  return std::nullopt;
}

// The first day of "since <rest>", or nothing.
std::optional<Date> since_start(std::string_view rest, Date today) {
  // These starts are not compared with today here. Only a written date can lie in the future, and
  // parse_phrase refuses that.
  if (rest == "today" || rest == "this morning") return today;
  if (rest == "yesterday") return plus(today, -1);
  if (rest == "last week") return plus(monday_of(today), -7);
  if (rest == "the start of the week" || rest == "the beginning of the week") return monday_of(today);
  if (rest == "the start of the month" || rest == "the beginning of the month") return first_of_month(today);
  // A weekday that is today gives today, so "since wednesday" asked on a Wednesday covers a single
  // day.
  if (const auto w = weekday_of(rest)) return last_weekday(today, *w);
  return written_date(rest);
}

// Whole phrases only, compared exactly. In the examples below today is Wednesday 12 March 2025, so
// `monday` is 10 March.
std::optional<DayRange> fixed_phrase(std::string_view p, Date today) {
  const Date yesterday = plus(today, -1);
  const Date monday = monday_of(today);
  if (p == "today" || p == "tonight" || p == "this morning" || p == "so far today") return Day{today};
  if (p == "yesterday") return Day{yesterday};
  if (p == "tomorrow") return Day{plus(today, 1)};
  if (p == "overnight" || p == "last night" || p == "while i slept" || p == "while i was asleep") {
    // Days carry no time, so a night takes both the days it touches: 11 to 12 March.
    return Span{yesterday, today};
  }
  if (p == "recently" || p == "lately" || p == "this past week" || p == "the last week" || p == "the past week" ||
      p == "in the last week" || p == "in the past week") {
    // Seven days with today as the last, 6 to 12 March. "last week" without "the" is the calendar
    // week instead, 3 to 9 March.
    return Span{plus(today, -6), today};
  }
  // The whole week, days still to come included: 10 to 16 March.
  if (p == "this week") return Span{monday, plus(monday, 6)};
  if (p == "last week") return Span{plus(monday, -7), plus(monday, -1)};
  if (p == "next week") return Span{plus(monday, 7), plus(monday, 13)};
  if (p == "this month") return Span{first_of_month(today), last_of_month(today)};
  if (p == "last month") {
    // The day before the 1st is the end of the previous month, whatever its length, and its own
    // first day completes the span: 1 to 28 February. In January this lands in December of the
    // year before.
    const Date end = plus(first_of_month(today), -1);
    return Span{first_of_month(end), end};
  }
  if (p == "the weekend" || p == "this weekend" || p == "last weekend" || p == "over the weekend") {
    // The weekend that ends on the latest Sunday, today included: on a
    // Saturday that is the weekend before, not the one under way.
    const Date sunday = last_weekday(today, std::chrono::Sunday);
    return Span{plus(sunday, -1), sunday};
  }
  if (p == "late" || p == "overdue" || p == "past due") return Overdue{};
  return std::nullopt;
}

// The rest of `s` after `prefix`, or nothing when `s` does not start with it.
std::optional<std::string_view> after(std::string_view s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return std::nullopt;
  return s.substr(prefix.size());
}

// Sunday comes first because long_day indexes this with c_encoding, which counts Sunday as 0;
// monday_based would not fit.
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};

// Months count from 1 and the table from 0, so the date must hold a real month.
std::string_view month_name(Date d) { return kMonthNames[static_cast<unsigned>(d.month()) - 1]; }

std::string long_day(Date d) {
  return fmt::format("{} {} {}", kWeekdayNames[weekday{sys_days{d}}.c_encoding()], static_cast<unsigned>(d.day()),
                     month_name(d));
}

std::string short_day(Date d) {
  return fmt::format("{} {}", static_cast<unsigned>(d.day()), month_name(d).substr(0, 3));
}

std::string iso(Date d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

std::optional<weekday> weekday_of(std::string_view word) {
  struct Entry {
    std::string_view word;
    weekday day;
  };
  using namespace std::chrono;
  static constexpr std::array<Entry, 17> kWords = {{
      {"mon", Monday},     {"monday", Monday},
      {"tue", Tuesday},    {"tues", Tuesday},       {"tuesday", Tuesday},
      {"wed", Wednesday},  {"wednesday", Wednesday},
      {"thu", Thursday},   {"thur", Thursday},      {"thurs", Thursday},   {"thursday", Thursday},
      {"fri", Friday},     {"friday", Friday},
      {"sat", Saturday},   {"saturday", Saturday},
      {"sun", Sunday},     {"sunday", Sunday},
  }};
  for (const Entry& e : kWords) {
    if (e.word == word) return e.day;
  }
  return std::nullopt;
}

// Subtracting weekdays in chrono works modulo 7 and gives 0 to 6 days, so the result never lies
// after `d`. From Wednesday 12 March to Friday the difference is 5, which gives 7 March; the same
// weekday gives `d` itself.
Date last_weekday(Date d, weekday w) {
  const sys_days day{d};
  return Date{day - (weekday{day} - w)};
}

Date first_of_month(Date d) { return Date{d.year() / d.month() / 1}; }

std::optional<Span> parse_last_n(std::string_view rest, Date today) {
  const std::vector<std::string_view> words = text::split_whitespace(rest);
  if (words.size() != 2) return std::nullopt;
  const auto count = count_word(words[0]);
  const auto unit = unit_days(words[1]);
  if (!count || !unit) return std::nullopt;
  // Today is one of the counted days, hence the minus 1: "3 days" on 12 March 2025 is 10 to 12
  // March, and "two weeks" goes back 13 days to 27 February.
  return Span{plus(today, -static_cast<long>(*count * *unit - 1)), today};
}

std::optional<DayRange> parse_phrase(std::string_view phrase, Date today) {
  std::string_view p = text::trim(phrase);
  // "on monday" reads as "monday"; the loop stands for starting over.
  while (true) {
    // Tried again after each "on " is removed, so "on the weekend" reads as "the weekend".
    if (auto fixed = fixed_phrase(p, today)) return fixed;
    if (const auto rest = after(p, "since ")) {
      const auto start = since_start(*rest, today);
      // A start after today would give a span that runs backwards, so it is refused.
      if (!start || sys_days{*start} > sys_days{today}) return std::nullopt;
      return Span{*start, today};
    }
    const auto rest = after(p, "on ");
    if (!rest) break;
    // Every pass drops at least the three characters of "on ", so the loop ends.
    p = text::trim(*rest);
  }
  // A phrase with one of these prefixes is settled here: if its count or unit does not read, it is
  // refused and no later form is tried.
  for (std::string_view prefix : {"in the last ", "in the past ", "the last ", "the past "}) {
    if (const auto rest = after(p, prefix)) {
      if (auto span = parse_last_n(*rest, today)) return *span;
      return std::nullopt;
    }
  }
  if (const auto rest = after(p, "last ")) {
    // Searching from yesterday keeps today out: "last wednesday" asked on Wednesday 12 March is 5
    // March. The weekday is tried before the count, as one word can never be a count and a unit.
    if (const auto w = weekday_of(*rest)) return Day{last_weekday(plus(today, -1), *w)};
    if (auto span = parse_last_n(*rest, today)) return *span;
    return std::nullopt;
  }
  if (const auto rest = after(p, "next ")) {
    // Tomorrow is passed as the starting day, not today. Only weekdays are read after "next ";
    // "next week" was taken by the fixed phrases.
    if (const auto w = weekday_of(*rest)) return Day{obligations::next_weekday(plus(today, 1), *w)};
    return std::nullopt;
  }
  // A bare weekday may be today, unlike the "last" form: "wednesday" on a Wednesday is that same
  // day.
  if (const auto w = weekday_of(p)) return Day{last_weekday(today, *w)};
  if (const auto d = written_date(p)) return Day{*d};
  return std::nullopt;
}

// Only the Day form gets relative words. A span of one day still prints both ends, as in "from 12
// Mar to 12 Mar".
std::string DayRange::describe(Date today) const {
  if (const auto* d = std::get_if<Day>(&form)) {
    if (d->date == today) return "today";
    if (d->date == plus(today, -1)) return "yesterday";
    if (d->date == plus(today, 1)) return "tomorrow";
    return "on " + long_day(d->date);
  }
  if (const auto* s = std::get_if<Span>(&form)) {
    return fmt::format("from {} to {}", short_day(s->first), short_day(s->last));
  }
  return "overdue";
}

// Unlike describe, this writes full dates with the year and needs no `today`, so equal ranges give
// equal text on any day.
std::string debug_form(const DayRange& range) {
  if (const auto* d = std::get_if<Day>(&range.form)) return fmt::format("Day({})", iso(d->date));
  if (const auto* s = std::get_if<Span>(&range.form)) return fmt::format("Span({}..{})", iso(s->first), iso(s->last));
  return "Overdue";
}

}  // namespace ovel::when
