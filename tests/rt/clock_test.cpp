/*
 * Checks a settable clock, the system clock and the process-wide clock read through `clock()`. The
 * fake keeps a wall time that moves either way and a monotonic time that follows only forward
 * moves. ScopedClock installs a clock for a block and then restores the one before it, so scopes
 * nest. `set_clock` swaps the clock directly, and null brings the system clock back.
 */
#include "rt/clock.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <thread>

namespace ovel::rt {
namespace {

using namespace std::chrono_literals;

Instant at(std::int64_t unix_seconds) { return Instant(std::chrono::seconds(unix_seconds)); }

TEST(FakeClock, MovesOnlyWhenToldAndMonotonicNeverGoesBack) {
  FakeClock c(at(1'700'000'000));
  EXPECT_EQ(c.now(), at(1'700'000'000));
  const Monotonic m0 = c.monotonic();
  EXPECT_EQ(c.monotonic(), m0);

  c.advance(90s);
  EXPECT_EQ(c.now(), at(1'700'000'090));
  EXPECT_EQ(c.monotonic() - m0, 90s);

  // The wall clock may be set back (a clock change); monotonic stays put.
  c.set(at(1'699'999'000));
  EXPECT_EQ(c.now(), at(1'699'999'000));
  EXPECT_EQ(c.monotonic() - m0, 90s);

  // Forward again by setting: monotonic follows by the same amount.
  c.set(at(1'699'999'010));
  EXPECT_EQ(c.monotonic() - m0, 100s);

  // A negative step acts like setting the clock back: the wall time drops by 5 seconds, while
  // monotonic keeps its 90 + 10.
  c.advance(-5s);
  EXPECT_EQ(c.now(), at(1'699'999'005));
  EXPECT_EQ(c.monotonic() - m0, 100s);
}

TEST(FakeClock, ZoneIsUtcUnlessGiven) {
  FakeClock c(at(0));
  EXPECT_EQ(c.zone().name(), "UTC");
  const date::time_zone* paris = text::find_zone("Europe/Paris");
  c.set_zone(*paris);
  EXPECT_EQ(&c.zone(), paris);
  FakeClock d(at(0), text::find_zone("Asia/Tokyo"));
  EXPECT_EQ(d.zone().name(), "Asia/Tokyo");
}

TEST(FakeClock, ReadsAndMovesFromSeveralThreads) {
  FakeClock c(at(0));
  std::jthread mover([&] {
    for (int i = 0; i < 1000; ++i) c.advance(1ms);
  });
  Instant last = c.now();
  for (int i = 0; i < 1000; ++i) {
    Instant t = c.now();
    EXPECT_GE(t, last);
    last = t;
  }
  // The total is exact only once the mover has ended: 1,000 steps of 1 ms make one second, so a
  // lost update would show.
  mover.join();
  EXPECT_EQ(c.now(), at(1));
}

TEST(ProcessClock, SystemByDefaultAndScopedClocksNestAndRestore) {
  auto before = std::chrono::system_clock::now();
  Instant t = clock().now();
  auto after = std::chrono::system_clock::now();
  EXPECT_GE(t, std::chrono::time_point_cast<std::chrono::nanoseconds>(before));
  EXPECT_LE(t, std::chrono::time_point_cast<std::chrono::nanoseconds>(after));

  FakeClock a(at(100));
  FakeClock b(at(200));
  {
    ScopedClock sa(a);
    EXPECT_EQ(clock().now(), at(100));
    {
      ScopedClock sb(b);
      EXPECT_EQ(clock().now(), at(200));
      EXPECT_EQ(&clock(), &b);
    }
    EXPECT_EQ(&clock(), &a);
    a.advance(1s);
    EXPECT_EQ(clock().now(), at(101));
  }
  EXPECT_NE(&clock(), &a);
  EXPECT_NE(dynamic_cast<const SystemClock*>(&clock()), nullptr);

  set_clock(&b);
  EXPECT_EQ(&clock(), &b);
  set_clock(nullptr);
  EXPECT_NE(dynamic_cast<const SystemClock*>(&clock()), nullptr);
}

TEST(SystemClock, MonotonicMovesForwardAndZoneIsKnown) {
  SystemClock c;
  Monotonic a = c.monotonic();
  Monotonic b = c.monotonic();
  EXPECT_LE(a, b);
  EXPECT_FALSE(c.zone().name().empty());
  // Compares addresses: repeated calls must give the same zone object.
  EXPECT_EQ(&c.zone(), &c.zone());
}

}  // namespace
}  // namespace ovel::rt
