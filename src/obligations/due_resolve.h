// Due-date resolution: the model's due words and the evidence message's
// received time turned into a due instant and its source.
//
// The rules are narrow: a date is resolved only where the words name exactly
// one calendar date, or count it from the message day by a closed set of
// phrases ("today", "tomorrow", a weekday, "end of month", "EOD"). Everything
// else yields no instant, while the ledger keeps the words themselves. Every
// instant is a calendar day at 23:59:59.000 UTC; a clock time in the words
// never changes it. Pure functions; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/due.h"

namespace ovel::obligations {

// The due instant of a claim and how it was reached; `due_at` is present
// exactly when `source` is not None.
struct ResolvedDue {
  std::optional<std::string> due_at;  // "2026-08-14T23:59:59.000Z"
  DueSource source = DueSource::None;
  friend bool operator==(const ResolvedDue&, const ResolvedDue&) = default;
};

// Turns the model's due words and the evidence message's received time
// (RFC 3339, any offset) into a due instant. Dates count from the message
// day, the UTC date of `sent_at`. Exactly one named calendar date gives
// Explicit: without a year it takes the message day's year, or the next year
// when it lies 31 days or more before the message day. With no date named,
// "today", "tomorrow", a weekday, "end of month" and same-day phrases ("EOD",
// "by 5pm") are counted from the message day, and must all agree. Everything
// else gives None: an unreadable `sent_at`, a time stamp ("17:00:00"), two
// dates, a date that does not exist, phrases that disagree, "next week". A
// clock time never changes the time of day of the result. Pure.
ResolvedDue resolve_due(std::string_view due_words, std::string_view sent_at);

// One calendar date named in due words; month 1..12 and day 1..31 (whether
// the month has that day is not tested here).
struct DateMention {
  std::optional<std::int32_t> year;  // kept only within 1970..2100
  unsigned month = 0;
  unsigned day = 0;
  friend bool operator==(const DateMention&, const DateMention&) = default;
};

// The dates named in due words, in order of discovery (ISO dates, then month
// before day, then day before month, then unambiguous slash dates), without
// repeats of one month and day: "14 Aug" and "August 14th" are one mention,
// "14 Aug" and "14 Aug 2026" one mention in 2026, while the same day in two
// different years is two.
std::vector<DateMention> month_days(std::string_view text);

// The day-before-month mentions alone ("14 August", "3rd of May 2026"), read
// and merged as month_days reads them, in text order. Other date readers of
// the program (summarise/dates.h) see no such mention, so a rule that checks
// due words against a source must check these on their own.
std::vector<DateMention> day_first_mentions(std::string_view text);

// One date counted from the message day by a phrase, and the kind of phrase:
// Relative, Weekday or MonthEnd.
struct DayHit {
  std::chrono::year_month_day date;
  DueSource kind = DueSource::Relative;
  friend bool operator==(const DayHit&, const DayHit&) = default;
};

// Every date the phrases of `text` count from `message_day`: today and
// tonight, tomorrow, each weekday named, the month's end; and, only when none
// of those matched, a same-day phrase (end of day, close of business, a clock
// time).
std::vector<DayHit> counted_day(std::string_view text, std::chrono::year_month_day message_day);

// 1..12 for the three-letter month abbreviations "jan" to "dec" in any case;
// nothing for every other word, longer spellings included.
std::optional<unsigned> month_number(std::string_view word);

// The first date on or after `from` that falls on `day`: `from` itself when
// it already does, else 1 to 6 days later.
std::chrono::year_month_day next_weekday(std::chrono::year_month_day from, std::chrono::weekday day);

}  // namespace ovel::obligations
