/*
 * Checks how a written time stamp becomes an instant and how the age of that instant is judged
 * against a limit. Both tests are tables: one feeds stamps to within() with a fixed "now" and
 * compares the Recency, the other feeds them to instant() and compares the point in time. The
 * clock is not read, so results do not depend on when the tests run. A stamp that cannot be read
 * must come out as undated or nullopt, not as an error or a guessed time.
 */
#include "temporal/temporal.h"

#include <gtest/gtest.h>

namespace ovel::temporal {
namespace {

using namespace std::chrono;
using Kind = Recency::Kind;

// Dereferences the parse result without a check, so it may be given only stamps known to be valid,
// such as the tables' own "now" and "want" values.
Instant at(std::string_view s) { return *text::parse_rfc3339(s); }

TEST(Within, Table) {
  const auto day = hours(24);
  // The limit is inclusive: an age of exactly 24 hours is within, and one nanosecond more is
  // older(24). Hours are rounded down, so 71:59:59 gives older(71), and a stamp ahead of now
  // counts as within.
  struct Case {
    std::optional<std::string_view> stamp;
    std::string_view now;
    Recency want;
  } cases[] = {
      {"2026-01-01T00:00:00Z", "2026-01-02T00:00:00Z", Recency::within()},          // on the boundary
      {"2026-01-01T00:00:00Z", "2026-01-02T00:00:00.000000001Z", Recency::older(24)},
      {"2026-01-01T00:00:00Z", "2026-01-03T23:59:59Z", Recency::older(71)},
      {"2026-01-02T01:00:00Z", "2026-01-02T00:00:00Z", Recency::within()},          // an hour ahead
      {" 2026-01-01T02:00:00+02:00 ", "2026-01-02T00:00:00Z", Recency::within()},   // same instant as midnight UTC
      {"2026-01-01T02:00:00+02:00", "2026-01-02T00:00:00.000000001Z", Recency::older(24)},
      {"2026-01-01 00:00:00z", "2026-01-02T00:00:00Z", Recency::within()},
      {"2026-01-01t00:00:00.5Z", "2026-01-02T00:00:00.5Z", Recency::within()},
      {"2026-01-01T00:00:00.5Z", "2026-01-02T00:00:00.500000001Z", Recency::older(24)},
      {"2026-01-01", "2026-01-02T00:00:00Z", Recency::undated()},
      {"2026-01-01T00:00:00", "2026-01-02T00:00:00Z", Recency::undated()},
      {"2026-02-30T00:00:00Z", "2026-03-02T00:00:00Z", Recency::undated()},
      {"00:00:00Z", "2026-01-02T00:00:00Z", Recency::undated()},
      {"2026-01-01T00:00:00Z trailing", "2026-01-02T00:00:00Z", Recency::undated()},
      {std::nullopt, "2026-01-02T00:00:00Z", Recency::undated()},
      {"", "2026-01-02T00:00:00Z", Recency::undated()},
      {" \t\u00a0 ", "2026-01-02T00:00:00Z", Recency::undated()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(within(c.stamp, at(c.now), day), c.want) << (c.stamp ? *c.stamp : "(none)") << " at " << c.now;
  // The nanoseconds of the age play no part in the hours.
  EXPECT_EQ(within("2026-01-01T00:00:00Z", at("2026-01-01T02:59:59.999999999Z"), hours(1)), Recency::older(2));
  // An age of zero still meets a limit of zero, by the same inclusive comparison.
  EXPECT_EQ(within("2026-01-01T00:00:00Z", at("2026-01-01T00:00:00Z"), nanoseconds(0)), Recency::within());
}

TEST(Instant, Table) {
  // Offsets are subtracted to reach UTC, so midnight at -01:30 is 01:30Z. Digits after the ninth
  // decimal are cut off, and second 60 rolls over into the next minute, here into the new year.
  struct Case {
    std::string_view stamp;
    std::optional<std::string_view> want;  // as RFC 3339 UTC, nullopt for unreadable
  } cases[] = {
      {" 2026-01-01T02:00:00+02:00 ", "2026-01-01T00:00:00Z"},
      {"2026-01-01T00:00:00-01:30", "2026-01-01T01:30:00Z"},
      {"2026-01-01T00:00:00\u221201:30", "2026-01-01T01:30:00Z"},  // the minus sign
      {"2026-01-01 00:00:00z", "2026-01-01T00:00:00Z"},
      {"2026-01-01t00:00:00.5Z", "2026-01-01T00:00:00.5Z"},
      {"2026-01-01T00:00:00.1234567891234Z", "2026-01-01T00:00:00.123456789Z"},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},  // a leap second
      {"2026-01-01", std::nullopt},
      {"2026-01-01T00:00:00", std::nullopt},
      {"2026-02-30T00:00:00Z", std::nullopt},
      {"2026-01-01T00:00:00.Z", std::nullopt},
      {"2026-01-01T00:00:00+0100", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = instant(c.stamp);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.stamp;
    } else {
      // Stops the test before the dereference below, which needs a value.
      ASSERT_TRUE(got.has_value()) << c.stamp;
      EXPECT_EQ(*got, at(*c.want)) << c.stamp;
    }
  }
}

}  // namespace
}  // namespace ovel::temporal
