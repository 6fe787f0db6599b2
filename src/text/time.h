// Instants and their text forms.
//
// An Instant is a UTC time point with nanosecond precision. The store's own
// form is RFC 3339 in UTC with exactly three fractional digits and "Z"
// ("2026-03-01T08:30:00.000Z"), so text order is time order. The long form
// writes the offset "+00:00" and as many fractional digits as the instant
// needs: none, 3, 6 or 9 ("2026-03-01T08:30:00.120+00:00"). Parsing accepts
// any offset and converts to UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace date {
class time_zone;
}

namespace ovel::text {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2026-03-01T08:30:00.000Z" (milliseconds truncated, never rounded).
std::string iso_millis(Instant t);
// The same form of an instant to the millisecond, whose range (hundreds of
// thousands of years) is wide enough for a cutoff far before or after any
// instant an Instant can hold (about 1678 to 2262).
std::string iso_millis(std::chrono::sys_time<std::chrono::milliseconds> t);
// "2026-03-01T08:30:00+00:00", "...:00.120+00:00", "...:00.123456+00:00", ...
std::string iso_long(Instant t);
// "2026-03-01T08:30:00Z": whole seconds.
std::string iso_seconds(Instant t);
// The calendar date of a stored stamp, as it is written: its first ten
// bytes ("2026-03-31" of "2026-03-31T16:00:00Z"); the text whole when it is
// no longer, or when byte ten continues a character. Nothing is parsed.
std::string_view date_part(std::string_view stamp);

// Parses RFC 3339 ("T" or "t" or a space between date and time, "Z"/"z" or
// ±hh:mm, 0 to 9 fractional digits) to UTC. nullopt for anything else,
// including impossible dates and times.
std::optional<Instant> parse_rfc3339(std::string_view s);
// The same reading, with the reason a text is refused ("expected ':' at byte
// 13", "day out of range"), for errors that quote the parser's message.
[[nodiscard]] Result<Instant> read_rfc3339(std::string_view s);

// Milliseconds since the Unix epoch and back.
std::int64_t unix_millis(Instant t);
Instant from_unix_millis(std::int64_t ms);
Instant from_unix_seconds(std::int64_t s);

// Local civil time in a zone (IANA, from the system tz database).
struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1..12, day 1..31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;                   // 0 = Sunday .. 6 = Saturday
  std::chrono::seconds offset{0};    // local minus UTC
};
LocalTime to_local(Instant t, const date::time_zone& zone);
// The instant of a local wall time; a time skipped by a DST jump moves
// forward past the gap, an ambiguous one takes the earlier instant.
Instant from_local(int year, int month, int day, int hour, int minute, int second,
                   const date::time_zone& zone);
// The zone named by the system (TZ, else /etc/localtime), UTC when unknown.
const date::time_zone& system_zone();
// A zone by IANA name, or nullptr.
const date::time_zone* find_zone(std::string_view name);

}  // namespace ovel::text
