// The local model's load read back from the facts table: the busy share of
// the last ten minutes, the minutes since local midnight across the days a
// zone skips or repeats midnight, and the founder's pace.
#include "budget/load.h"

#include <date/tz.h>

#include "budget_testing.h"

namespace ovel::budget {
namespace {

using namespace std::chrono_literals;
using testing::instant;

class Load : public testing::BudgetTest {};

TEST_F(Load, TheShareIsTheCallsSpansInsideTheLastTenMinutes) {
  struct Fact {
    std::chrono::milliseconds ago;
    std::string ms;
    std::string_view event = "called";
    std::string_view name = "post:ollama";
  };
  struct Case {
    const char* what;
    std::vector<Fact> facts;
    int share;
  };
  const Case cases[] = {
      {"no calls", {}, 0},
      {"two minutes ending 30 s ago", {{30s, "120000"}}, 20},
      {"a minute of which 10 s fall inside", {{590s, "60000"}}, 1},
      {"a call at the window's start adds nothing", {{600s, "60000"}}, 0},
      {"a call before the window is not read", {{601s, "60000"}}, 0},
      {"a negative duration counts 0", {{10s, "-5000"}}, 0},
      {"overlapping calls add up", {{10s, "60000"}, {20s, "60000"}}, 20},
      {"held at 100", {{1s, "300000"}, {2s, "300000"}, {3s, "300000"}}, 100},
      {"other events, names and durations are passed over",
       {{10s, "60000", "launched"}, {10s, "60000", "called", "get:ollama"}, {10s, "NULL"}, {10s, "'a minute'"},
        {10s, "6000"}},
       1},
  };
  for (const Case& c : cases) {
    exec("DELETE FROM facts");
    for (const Fact& f : c.facts) fact(ago(f.ago), f.ms, f.event, f.name);
    EXPECT_EQ(recent_share(store(), now()), c.share) << c.what;
  }
}

TEST_F(Load, UnreadableInstantsAreSkippedAndAnUnreadableTableReadsAsIdle) {
  fact("2026-03-02T11:59:50.000Z", "60000");
  fact("yesterday", "60000");                  // sorts after every instant
  fact("2026-03-02T11:59:55+00:00", "60000");  // not the store's form, still an instant
  EXPECT_EQ(calls_since(store(), now() - 600s),
            (std::vector<Call>{{text::unix_millis(instant("2026-03-02T11:59:50.000Z")), 60000},
                               {text::unix_millis(instant("2026-03-02T11:59:55.000Z")), 60000}}));
  EXPECT_EQ(recent_share(store(), now()), 20);
  exec("DROP TABLE facts");
  EXPECT_EQ(calls_since(store(), now() - 600s), std::vector<Call>{});
  EXPECT_EQ(recent_share(store(), now()), 0);
}

TEST_F(Load, TodayStartsAtLocalMidnightTheEarlierOfTwoOrADayAgoWithoutOne) {
  const date::time_zone* havana = text::find_zone("America/Havana");
  ASSERT_NE(havana, nullptr);
  EXPECT_EQ(start_of_today(instant("2026-03-02T12:00:00Z"), *havana), instant("2026-03-02T05:00:00Z"));
  // Clocks jump from 00:00 to 01:00.
  EXPECT_EQ(start_of_today(instant("2026-03-08T15:00:00Z"), *havana), instant("2026-03-07T15:00:00Z"));
  // Clocks fall back from 01:00 to 00:00: midnight at 04:00Z and at 05:00Z.
  EXPECT_EQ(start_of_today(instant("2026-11-01T12:00:00Z"), *havana), instant("2026-11-01T04:00:00Z"));

  // Ten minutes the day before (inside the last 24 hours), and two of a
  // call that began before them.
  fact("2026-03-07T15:30:00.000Z", "600000");
  fact("2026-03-07T15:02:00.000Z", "300000");
  EXPECT_EQ(minutes_today(store(), instant("2026-03-08T15:00:00Z"), *havana), 12);
  // Half an hour after the first midnight, and half a minute of a call
  // across it: the fraction is dropped.
  fact("2026-11-01T04:30:00.000Z", "1800000");
  fact("2026-11-01T04:00:30.000Z", "120000");
  EXPECT_EQ(minutes_today(store(), instant("2026-11-01T12:00:00Z"), *havana), 30);
}

TEST_F(Load, ThePaceIsOneOfItsFourNamesOrGentle) {
  EXPECT_EQ(pace(store()), Pace::gentle);
  const std::pair<std::string_view, Pace> cases[] = {
      {"normal", Pace::normal}, {"fast", Pace::fast},      {"paused", Pace::paused},
      {"gentle", Pace::gentle}, {"Fast", Pace::gentle},    {" normal", Pace::gentle},
      {"", Pace::gentle},       {"quick", Pace::gentle},
  };
  for (const auto& [stored, expected] : cases) {
    set("budget.pace", stored);
    EXPECT_EQ(pace(store()), expected) << stored;
  }
  set("budget.pace", "fast");
  exec("DROP TABLE sync_state");
  EXPECT_EQ(pace(store()), Pace::gentle);
}

}  // namespace
}  // namespace ovel::budget
