// The local-time functions in pinned zones: the day written out, clock
// readings of instants, and wall-clock readings across both changes of the
// clocks, where the brief's rule differs from text::from_local.
#include "brief/local_time.h"

#include <gtest/gtest.h>

namespace ovel::brief {
namespace {

using namespace std::chrono;

// Checks the day's text, clock readings of instants and the way back from a clock reading to an
// instant against literal results. Zones come through a lookup that throws on an unknown name, so
// absent zone data fails the test instead of dereferencing null. Clock readings are built without
// a zone, which leaves applying one to the function under test.
const date::time_zone& zone(std::string_view name) {
  const auto* z = text::find_zone(name);
  if (z == nullptr) throw std::runtime_error("no time zone data");
  return *z;
}

// Hours and minutes are added to the day's midnight as plain durations, so a reading that the
// clocks skip can still be built.
WallClock wall(int y, unsigned m, unsigned d, int h, int min) {
  return WallClock(date::local_days(date::year(y) / m / d).time_since_epoch() + hours(h) + minutes(min));
}

TEST(LocalTime, WritesTheDay) {
  EXPECT_EQ(human_day(year(2026) / March / 4), "Wednesday 4 March 2026 (2026-03-04)");
  EXPECT_EQ(human_day(year(2026) / December / 27), "Sunday 27 December 2026 (2026-12-27)");
  EXPECT_EQ(human_day(year(2024) / February / 29), "Thursday 29 February 2024 (2024-02-29)");
  EXPECT_EQ(date_text(year(987) / January / 5), "0987-01-05");
}

TEST(LocalTime, ReadsInstantsInTheZone) {
  const auto& london = zone("Europe/London");
  const auto& tokyo = zone("Asia/Tokyo");
  EXPECT_EQ(local_hhmm("2026-07-01T08:05:00Z", london), "09:05");
  EXPECT_EQ(local_hhmm("2026-01-01T08:05:00+02:00", london), "06:05");
  EXPECT_EQ(local_hhmm("2026-01-01T21:30:00Z", tokyo), "06:30");
  // Text that does not read as an instant comes back unchanged; a single leading space is enough
  // for that.
  EXPECT_EQ(local_hhmm("2026-01-01", london), "2026-01-01");
  EXPECT_EQ(local_hhmm(" 2026-01-01T08:05:00Z", london), " 2026-01-01T08:05:00Z");

  EXPECT_EQ(local_date_of("2026-03-04T21:30:00Z", tokyo), year(2026) / March / 5);
  EXPECT_EQ(local_date_of("2026-03-04T21:30:00Z", london), year(2026) / March / 4);
  // 00:30 at +01:00 is 23:30Z on the 4th, and London is on UTC in March, so the day is the 4th.
  EXPECT_EQ(local_date_of("2026-03-05T00:30:00+01:00", london), year(2026) / March / 4);
  EXPECT_EQ(local_date_of("soon", london), std::nullopt);
  EXPECT_EQ(local_date_of("2026-03-04T21:30:00Z\n", london), std::nullopt);
}

TEST(LocalTime, TakesTheLaterInstantOfARepeatedHourAndReadsASkippedOneAsUtc) {
  const auto& london = zone("Europe/London");
  const auto& tokyo = zone("Asia/Tokyo");
  struct Row {
    const char* name;
    const date::time_zone& zone;
    WallClock wall;
    const char* utc;
  };
  // Around the spring jump the results do not rise with the clock: the skipped 01:30 gives 01:30Z,
  // while 02:00, a later reading, gives 01:00Z.
  const Row rows[] = {
      {"winter", london, wall(2026, 1, 10, 7, 15), "2026-01-10T07:15:00.000Z"},
      {"summer", london, wall(2026, 7, 10, 7, 15), "2026-07-10T06:15:00.000Z"},
      {"clocks go back: the later of 00:30Z and 01:30Z", london, wall(2026, 10, 25, 1, 30),
       "2026-10-25T01:30:00.000Z"},
      {"clocks go forward: 01:30 does not exist", london, wall(2026, 3, 29, 1, 30), "2026-03-29T01:30:00.000Z"},
      {"just after the jump", london, wall(2026, 3, 29, 2, 0), "2026-03-29T01:00:00.000Z"},
      {"Tokyo midnight", tokyo, wall(2026, 3, 5, 0, 0), "2026-03-04T15:00:00.000Z"},
  };
  for (const Row& r : rows) EXPECT_EQ(text::iso_millis(local_to_utc(r.wall, r.zone)), r.utc) << r.name;

  // The shared converter moves the other way on both nights.
  EXPECT_NE(text::from_local(2026, 10, 25, 1, 30, 0, london), local_to_utc(wall(2026, 10, 25, 1, 30), london));

  // The round trip holds here because 01:30Z is the second pass through the repeated hour.
  // Starting from 00:30Z, the clock would also read 01:30 and come back an hour late.
  const auto t = *text::parse_rfc3339("2026-10-25T01:30:00Z");
  EXPECT_EQ(local_to_utc(wall_clock(t, london), london), t);
}

}  // namespace
}  // namespace ovel::brief
