// The date-claim guard: a model's text may name only days its sources name.
//
// Local models invent dates ("due Friday March 14") with confidence. Every
// line of an answer that names a calendar day the source material does not
// name is dropped before the answer is stored. Days are compared as "day
// forms", "{month}/{day}" without leading zeros and without the year ("3/7"
// is the seventh of March), so any notation of the same day supports it.
// Pure functions; safe on any thread; nothing throws.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ovel::summarise {

// One date mention: the day forms it may stand for. One form when the order
// of month and day is known ("2026-03-07", "March 7"), two when an
// all-numeric mention could be read either way ("07/03" gives "7/3" and
// "3/7"; "3/3" gives one).
using DateClaim = std::vector<std::string>;

// The date mentions of a text: every ISO date ("2026-03-07"), then every
// numeric date ("7/3", "07/03/26"), then every month-name date ("Mar. 7",
// "march 07", "Sept 5th"), each kind in text order. Day-first mentions
// ("7 March") and weekday names give no claim. Digits of any script count.
std::vector<DateClaim> date_claims(std::string_view text);

// Every day form of every date mention of `text`: the readings of all of
// date_claims(text), as a set. The text is read by a scanner of the same
// three patterns in one pass, several times faster than the patterns
// themselves: the text itself when it is ASCII, else its ASCII image
// (text/ascii_image.h).
using DayForms = std::unordered_set<std::string>;
DayForms day_forms(std::string_view text);

struct DateFilterResult {
  std::string text;         // the kept lines, trimmed, joined by "\n"
  std::size_t dropped = 0;  // lines dropped for an unsupported date (blank lines not counted)
};

// Drops every line of `answer` with a date mention none of whose readings
// occurs among the mentions of `source`. Blank lines vanish uncounted; a line
// without a date mention is always kept.
DateFilterResult drop_unsupported_dates(std::string_view answer, std::string_view source);
// The same against the day forms of a source read once, for checking several
// answers against one source.
DateFilterResult drop_unsupported_dates(std::string_view answer, const DayForms& supported);

// One message of a conversation as the guard's source needs it. Views into
// the caller's message, which must outlive the call.
struct SourceMessage {
  std::string_view received_at;  // RFC 3339
  std::optional<std::string_view> subject;
  std::optional<std::string_view> body;
  std::optional<std::string_view> snippet;
};

// The source text of a conversation, messages oldest first: per message its
// received time (so the day each message arrived is always supported), its
// subject when it has one, and its raw body, else its snippet; each followed
// by "\n". An empty body counts as none, so the snippet stands in for it.
std::string source_text(std::span<const SourceMessage> messages);

}  // namespace ovel::summarise
