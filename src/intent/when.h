// Time phrases of chat questions ("this week", "since friday", "in the last
// 3 days", "overdue") read into ranges of local calendar days.
//
// The grammar is closed: a phrase outside it gives nothing, and the question
// is then refused rather than answered for a guessed window. Every date is a
// calendar day without a time of day, counted from the founder's local date;
// weeks start on Monday. Turning a range into stored-time bounds is the
// executor's business, not this file's. Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ovel::when {

using Date = std::chrono::year_month_day;

// One local day.
struct Day {
  Date date;
  friend bool operator==(const Day&, const Day&) = default;
};

// Every local day from `first` to `last`, both included. Every span the
// parser builds has first <= last.
struct Span {
  Date first;
  Date last;
  friend bool operator==(const Span&, const Span&) = default;
};

// Whatever is past its due date; only obligation questions carry it.
struct Overdue {
  friend bool operator==(const Overdue&, const Overdue&) = default;
};

struct DayRange {
  std::variant<Day, Span, Overdue> form;

  // A range converts from each of its forms.
  DayRange(Day d) : form(d) {}      // NOLINT: implicit by design
  DayRange(Span s) : form(s) {}     // NOLINT: implicit by design
  DayRange(Overdue o) : form(o) {}  // NOLINT: implicit by design

  // The words an answer prints: "today", "yesterday", "tomorrow", "on Monday
  // 10 March", "from 27 Feb to 12 Mar" or "overdue". English names whatever
  // the locale; the year is never written.
  std::string describe(Date today) const;

  friend bool operator==(const DayRange&, const DayRange&) = default;
};

// "Day(2025-03-12)", "Span(2025-03-10..2025-03-16)" or "Overdue": the form
// tests compare against.
std::string debug_form(const DayRange& range);

// The range a time phrase names relative to `today`, or nothing when the
// phrase is outside the grammar (the empty phrase included). The phrase is
// trimmed first; it is expected in the question's normalised lower case.
std::optional<DayRange> parse_phrase(std::string_view phrase, Date today);

// "3 days", "two weeks", "a month": exactly a count and a unit, read as that
// many days ending today (a month counts 30 days). Counts are 1 to 366 or a
// few number words; anything else gives nothing.
std::optional<Span> parse_last_n(std::string_view rest, Date today);

// The weekday of a whole word: "mon", "monday", "tue", "tues", "tuesday",
// ... "sun", "sunday" (17 words), lower case only.
std::optional<std::chrono::weekday> weekday_of(std::string_view word);

// The latest date on or before `d` that falls on `w`.
Date last_weekday(Date d, std::chrono::weekday w);

// Day 1 of the month of `d`.
Date first_of_month(Date d);

}  // namespace ovel::when
