// The founder's local day and clock as the brief and the narrative write
// them. Every function takes the zone, so that the brief pass uses the
// computer's zone and a test pins one; none reads the system clock.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "text/time.h"

namespace ovel::brief {

// A local wall-clock reading: what the founder's clock shows, not an instant.
using WallClock = date::local_time<std::chrono::nanoseconds>;

// "2026-03-04".
std::string date_text(std::chrono::year_month_day day);

// "Wednesday 4 March 2026 (2026-03-04)": English names, the day of the month
// without a leading zero, the numeric date after it in parentheses.
std::string human_day(std::chrono::year_month_day day);

// The local "HH:MM" (24-hour) of an RFC 3339 instant; a text that does not
// read as one (nothing is trimmed) comes back unchanged.
std::string local_hhmm(std::string_view instant, const date::time_zone& zone);

// The instant a wall-clock reading names. An hour the clocks repeat (when
// they go back) gives the later instant, the one after the change; an hour
// they skip (when they go forward), or a reading whose instant lies beyond
// what an Instant holds, is read as UTC unchanged. This differs from
// text::from_local, which takes the earlier instant and moves skipped times
// forward: the brief's calendar window is asked from the later reading.
text::Instant local_to_utc(WallClock wall, const date::time_zone& zone);

// The local calendar date of an RFC 3339 instant (nothing is trimmed), or
// none when the text does not read as one.
std::optional<std::chrono::year_month_day> local_date_of(std::string_view instant, const date::time_zone& zone);

// The wall-clock reading of an instant in the zone.
WallClock wall_clock(text::Instant t, const date::time_zone& zone);

}  // namespace ovel::brief
