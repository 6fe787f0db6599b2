// The activity registry: order, moves to a new item, progress, and drops.
#include "activity/activity.h"

#include <gtest/gtest.h>

#include "rt/clock.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::activity {
namespace {

using namespace std::chrono_literals;

// Drives the activity registry through its guards, under a fake clock that starts at 09:30:00 and
// moves only when a test advances it. begin() adds an entry and hands back the guard that owns it;
// later calls on the guard are read back through now(), newest entry first. An entry lives as long
// as its guard, so the tests hold guards in variables or in optionals they can reset.
class ActivityTest : public ::testing::Test {
 protected:
  rt::FakeClock clock_{*text::parse_rfc3339("2026-08-14T09:30:00.000Z")};
  rt::ScopedClock pin_{clock_};
};

TEST_F(ActivityTest, NewestFirstAndMovesAndStepsChangeOnlyTheirFields) {
  Guard mail = begin("mail", "Checking for new mail");
  clock_.advance(1s);
  Guard triage = begin("triage", "Reading", std::nullopt, "qwen3:8b");
  ASSERT_EQ(now().size(), 2u);
  EXPECT_EQ(now()[0].pass, "triage");
  EXPECT_EQ(now()[1].pass, "mail");

  clock_.advance(1s);
  triage.on("Contract", 1, 3);
  EXPECT_EQ(now()[0].subject, "Contract");
  EXPECT_EQ(now()[0].since, "2026-08-14T09:30:02.000Z");

  clock_.advance(1s);
  // The clock reads 09:30:03 here, yet since stays at 09:30:02: step() changes the count alone,
  // while on() below takes the new time.
  triage.step(2, 3);
  const Doing d = now()[0];
  EXPECT_EQ(d.subject, "Contract");
  EXPECT_EQ(d.since, "2026-08-14T09:30:02.000Z");
  EXPECT_EQ(d.step, std::make_pair(std::uint64_t{2}, std::uint64_t{3}));

  triage.on(std::nullopt, 3, 3);
  EXPECT_EQ(now()[0].subject, std::nullopt);
  EXPECT_EQ(now()[0].since, "2026-08-14T09:30:03.000Z");
}

TEST_F(ActivityTest, DroppingRemovesOnlyItsOwnEntryAndAMovedGuardOwnsNone) {
  std::optional<Guard> a(begin("a", "A"));
  Guard b = begin("b", "B");
  std::optional<Guard> c(begin("c", "C"));
  // Entry c passes to moved, so it still leads the list once a is gone.
  Guard moved = std::move(*c);
  c.reset();  // the moved-from guard owns nothing
  ASSERT_EQ(now().size(), 3u);
  a.reset();
  ASSERT_EQ(now().size(), 2u);
  EXPECT_EQ(now()[0].pass, "c");
  EXPECT_EQ(now()[1].pass, "b");
}

TEST_F(ActivityTest, WrittenWithEveryKeyInOrderAndNullsForAbsentValues) {
  Guard g = begin("summarise", "Summarising");
  EXPECT_EQ(text::dump_json(text::Json(now()[0])),
            R"({"pass":"summarise","what":"Summarising","subject":null,"model":null,"step":null,)"
            R"("since":"2026-08-14T09:30:00.000Z"})");
  g.on("Lunch", 1, 2);
  EXPECT_EQ(text::Json(now()[0])["step"].dump(), "[1,2]");
}

}  // namespace
}  // namespace ovel::activity
