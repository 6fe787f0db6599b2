// Local dates and clock readings for the brief, with their own rule for the
// hours a change of clocks repeats or skips.
#include "brief/local_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace ovel::brief {

namespace {

using namespace std::chrono;

// Sunday stands first because weekday::c_encoding() numbers it 0 and Saturday 6, and human_day()
// uses that number as the index. Another order would put the wrong name beside a right date.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};

}  // namespace

std::string date_text(year_month_day day) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                     static_cast<unsigned>(day.day()));
}

std::string human_day(year_month_day day) {
  const auto weekday = std::chrono::weekday(sys_days(day)).c_encoding();
  // A year_month_day can hold a month outside 1 to 12. The clamp keeps month - 1 inside kMonths:
  // March is 3 and reads index 2, while a month of 0 reads index 0.
  const auto month = std::clamp(static_cast<unsigned>(day.month()), 1u, 12u);
  return fmt::format("{} {} {} {:04} ({})", kWeekdays[weekday % 7], static_cast<unsigned>(day.day()),
                     kMonths[month - 1], static_cast<int>(day.year()), date_text(day));
}

std::string local_hhmm(std::string_view instant, const date::time_zone& zone) {
  const auto t = text::parse_rfc3339(instant);
  if (!t) return std::string(instant);
  const auto local = text::to_local(*t, zone);
  return fmt::format("{:02}:{:02}", local.hour, local.minute);
}

text::Instant local_to_utc(WallClock wall, const date::time_zone& zone) {
  // The reading's own digits taken as UTC, kept ready as the answer for both fallbacks below.
  const text::Instant as_utc{wall.time_since_epoch()};
  const auto info = zone.get_info(date::floor<seconds>(wall));
  seconds offset{};
  switch (info.result) {
    case date::local_info::unique:
      offset = info.first.offset;
      break;
    // Clocks going back from +2h to +1h show 02:30 twice. The minimum picks +1h, so the result is
    // 01:30 UTC, not 00:30 UTC.
    case date::local_info::ambiguous:
      // The smaller offset is the one after the clocks went back: the later instant.
      offset = std::min(info.first.offset, info.second.offset);
      break;
    default:
      return as_utc;
  }
  const auto shift = duration_cast<nanoseconds>(offset).count();
  nanoseconds::rep utc = 0;
  // UTC is the wall reading minus the offset: 10:00 at +1h becomes 09:00. A signed overflow would
  // be undefined, so the builtin reports it before the value is used.
  if (__builtin_sub_overflow(wall.time_since_epoch().count(), shift, &utc)) return as_utc;
  return text::Instant{nanoseconds(utc)};
}

std::optional<year_month_day> local_date_of(std::string_view instant, const date::time_zone& zone) {
  const auto t = text::parse_rfc3339(instant);
  if (!t) return std::nullopt;
  const auto local = text::to_local(*t, zone);
  return year_month_day{year(local.year), month(static_cast<unsigned>(local.month)),
                        day(static_cast<unsigned>(local.day))};
}

// An instant has exactly one reading in a zone, so no case is chosen here. The way back through
// local_to_utc() may give another instant when the hour is repeated.
WallClock wall_clock(text::Instant t, const date::time_zone& zone) { return zone.to_local(t); }

}  // namespace ovel::brief
