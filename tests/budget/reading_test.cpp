// The budget reading, as the JSON the commands answer with: every state in
// the order they are tested, the numbers beside them.
#include "budget/reading.h"

#include "budget_testing.h"
#include "text/json.h"

namespace ovel::budget {
namespace {

using namespace std::chrono_literals;
using platform::Power;

// A reading draws on three inputs: the pace and model calls in the store, the queue notes in
// memory_, and the power passed in. Tests vary these and compare the whole JSON text, so member
// order and nulls are checked too.
class ReadingTest : public testing::BudgetTest {
 protected:
  std::string read(const Power& power) { return text::dump_json(text::Json(reading(store(), memory_, power))); }
  void note(std::string_view key, Waiting w) { note_queue(memory_, key, w); }
  // The model busy `pct` percent of the last ten minutes.
  void busy(int pct) { fact(ago(1s), std::to_string(pct * 6000)); }

  Memory memory_;
};

// Two defaults show here as well: no stored pace reads as gentle, and unknown power gives that
// pace a cap of 25.
TEST_F(ReadingTest, BeforeAnyQueuePassWasAdmittedNothingHasStarted) {
  EXPECT_EQ(read(Power::unknown()),
            R"({"pace":"gentle","power":"unknown","batteryPercent":null,"state":"notStarted",)"
            R"("says":"Not started yet: Ovel looks within a minute of opening","sharePct":0,"capPct":25,)"
            R"("minutesToday":0})");
}

TEST_F(ReadingTest, APauseComesFirstThenALowBattery) {
  set("budget.pace", "paused");
  // The battery is low in both halves, so only the order of the checks makes the pause win. Its
  // cap is 0, against 20 for the normal pace on battery.
  EXPECT_EQ(read(Power::battery(12)),
            R"({"pace":"paused","power":"battery","batteryPercent":12,"state":"paused",)"
            R"("says":"Paused. Ovel reads nothing in the background until you pick a pace; chat still works.",)"
            R"("sharePct":0,"capPct":0,"minutesToday":0})");
  set("budget.pace", "normal");
  EXPECT_EQ(read(Power::battery(12)),
            R"({"pace":"normal","power":"battery","batteryPercent":12,"state":"lowBattery",)"
            R"("says":"Paused: on battery at 12%","sharePct":0,"capPct":20,"minutesToday":0})");
}

TEST_F(ReadingTest, TheHighestNoteTheShareAndThePowerChooseTheSentence) {
  set("budget.pace", "normal");
  note("summarise", Waiting::new_);
  // Each queue keeps its own note and the most pressing one decides: new mail outranks this
  // backlog until the summarise note is cleared.
  note("triage", Waiting::backlog);
  // 5 percent of ten minutes is a 30,000 ms call, under a whole minute, so minutesToday stays 0.
  busy(5);
  EXPECT_EQ(read(Power::mains()),
            R"({"pace":"normal","power":"ac","batteryPercent":null,"state":"readingNew",)"
            R"("says":"Reading new mail, 5% of the last 10 minutes","sharePct":5,"capPct":50,"minutesToday":0})");
  EXPECT_EQ(read(Power::battery(64)),
            R"({"pace":"normal","power":"battery","batteryPercent":64,"state":"readingNew",)"
            R"("says":"Reading new mail on battery, 5% of the last 10 minutes","sharePct":5,"capPct":20,)"
            R"("minutesToday":0})");

  // The summarise run caught up: backlog is the highest.
  note("summarise", Waiting::none);
  EXPECT_EQ(read(Power::mains()),
            R"({"pace":"normal","power":"ac","batteryPercent":null,"state":"readingBacklog",)"
            R"("says":"Reading backlog on power, 5% of the last 10 minutes","sharePct":5,"capPct":50,)"
            R"("minutesToday":0})");
  // With no percentage known the battery is not treated as low, but backlog still waits, whereas
  // new mail was read on battery above.
  EXPECT_EQ(read(Power::battery()),
            R"({"pace":"normal","power":"battery","batteryPercent":null,"state":"batteryWaits",)"
            R"("says":"On battery: new mail only. Older conversations wait until you plug in","sharePct":5,)"
            R"("capPct":20,"minutesToday":0})");

  // Calls add up, so the 30 seconds from before would turn the 60 percent below into 65.
  exec("DELETE FROM facts");
  busy(60);
  EXPECT_EQ(read(Power::mains()),
            R"({"pace":"normal","power":"ac","batteryPercent":null,"state":"resting",)"
            R"("says":"Resting: the model was busy 60% of the last 10 minutes, and your pace allows 50%",)"
            R"("sharePct":60,"capPct":50,"minutesToday":6})");

  // The share is still 60 against a cap of 50, but with nothing waiting the answer is caught up,
  // not resting.
  note("triage", Waiting::none);
  EXPECT_EQ(read(Power::mains()),
            R"({"pace":"normal","power":"ac","batteryPercent":null,"state":"caughtUp","says":"Caught up",)"
            R"("sharePct":60,"capPct":50,"minutesToday":6})");
}

}  // namespace
}  // namespace ovel::budget
