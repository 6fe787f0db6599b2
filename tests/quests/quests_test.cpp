// The quest records: the status words, the JSON of Quest, QuestRun and the
// baton, what follows a run (next_state and later as one table), reading a
// stored row, and the map of runs under way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "agent_run/baton.h"
#include "quests/live.h"
#include "quests/quest.h"
#include "quests/row.h"
#include "quests/state.h"
#include "rt/clock.h"
#include "support/golden.h"
#include "text/json.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::quests {
namespace {

using namespace std::chrono_literals;
using text::Json;

const std::filesystem::path kGolden = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";

// Fixes `did` and `found` so that callers vary only the next action and the blocker. `composed`
// stays at its default, and leaving out `blocked` gives a baton with no blocker, which the stuck
// rows below depend on.
agent_run::Baton baton(std::string next, std::optional<std::string> blocked = std::nullopt) {
  return agent_run::Baton{.did = "Drafted the outline", .found = "Two sources disagree", .blocked = std::move(blocked),
                    .next_action = std::move(next)};
}

// Nearly every field is set, so the golden file shows how each one is written; `next_at` and
// `finished_at` are left empty to show the empty form. The next_state table starts from this quest
// too and replaces only the budget and the cap, so `runs` of 20 and `spent_ms` of 5,400,000 stay
// in it during every row.
Quest full_quest() {
  return Quest{.id = "q1",
               .account = "org_7",
               .title = "Launch the Q3 newsletter",
               .goal = "Launch the Q3 newsletter!",
               .done_when = "It is sent",
               .folder = "/home/f/quests/launch-the-q3-newsletter-q1",
               .status = Status::stuck,
               .reason = "Reached its limit of 20 runs.",
               .baton = baton("Send the draft"),
               .runs = 20,
               .failures = 0,
               .spent_ms = 5'400'000,
               .budget_ms = 7'200'000,
               .max_runs = 20,
               .next_at = std::nullopt,
               .leased_until = "2026-03-01T10:00:00.000Z",
               .created_at = "2026-03-01T09:00:00.000Z",
               .updated_at = "2026-03-01T09:45:00.000Z",
               .finished_at = std::nullopt,
               .live = true};
}

TEST(QuestJson, RecordsMatchTheirGoldenFiles) {
  using testkit::expect_golden;
  expect_golden(kGolden, "Quest", full_quest());
  // The length agrees with the two times: from 09:00:00.000 to 09:04:10.250 is 250.25 seconds, or
  // 250,250 ms. The empty excerpt covers the optional field.
  expect_golden(kGolden, "QuestRun", QuestRun{.n = 3,
                                     .started_at = "2026-03-01T09:00:00.000Z",
                                     .finished_at = "2026-03-01T09:04:10.250Z",
                                     .ms = 250'250,
                                     .outcome = "continue",
                                     .excerpt = std::nullopt});
  expect_golden(kGolden, "Baton", baton("Ask the printer", "Waiting for the signed contract."));
}

TEST(QuestJson, TheBatonReadsAsItIsStored) {
  // As a quest row keeps it: composed may be missing, blocked missing or null.
  EXPECT_EQ(text::read_json<agent_run::Baton>(R"({"nextAction":"n","found":"f","did":"d"})").value(),
            (agent_run::Baton{.did = "d", .found = "f", .next_action = "n"}));
  // An explicit null blocker reads like a missing one, and `composed` keeps the value given.
  EXPECT_EQ(
      text::read_json<agent_run::Baton>(R"({"did":"d","found":"f","blocked":null,"nextAction":"n","composed":true})")
          .value()
          .composed,
      true);
  // `found` is required, unlike `blocked` and `composed`. The error names both the JSON field and
  // the type, so a changed field name shows up here.
  EXPECT_EQ(text::read_json<agent_run::Baton>(R"({"did":"d","nextAction":"n"})").error(),
            "missing field `found` (in Baton)");
  // An undecodable stored baton reads as none, so the quest still reads.
  for (const char* stored : {"not json", R"({"did":"d"})", "[]", R"({"did":1,"found":"f","nextAction":"n"})"}) {
    // The four texts fail in different ways: not JSON at all, an object without its required
    // fields, JSON of the wrong kind, and a field of the wrong type. Each must end as no baton.
    EXPECT_EQ(baton_from_text(std::string(stored)), std::nullopt) << stored;
  }
  // An empty column gives the same result as an undecodable one, so a caller can't tell the two
  // apart.
  EXPECT_EQ(baton_from_text(std::nullopt), std::nullopt);
}

TEST(QuestStatus, OnlyTheExactWordsReadAsThemselves) {
  // Matching is exact: a capital letter, a leading space or an empty word is enough to miss.
  // Whatever misses reads as running, so a misspelt "Paused" gives a running quest, not an error.
  const std::pair<const char*, Status> rows[] = {
      {"running", Status::running}, {"paused", Status::paused},   {"stuck", Status::stuck},
      {"done", Status::done},       {"stopped", Status::stopped}, {"Paused", Status::running},
      {"weird", Status::running},   {"", Status::running},        {" done", Status::running},
  };
  for (const auto& [word, status] : rows) EXPECT_EQ(status_from_text(word), status) << word;
  // Writing and reading must agree for each of these words. If only one side changed, a stored
  // status would quietly come back as running.
  for (Status s : {Status::running, Status::paused, Status::stuck, Status::done, Status::stopped}) {
    EXPECT_EQ(status_from_text(status_text(s)), s);
  }
}

// next_state and later as one table: the quest's budget and cap, the
// verdict, the counters with the run counted, and what follows.
TEST(QuestNextState, FollowsTheRulesInOrder) {
  // `runs`, `spent_ms` and `failures` are handed to next_state as arguments and differ from the
  // counters inside the quest. The row for the 19th run shows which ones count: the quest itself
  // says 20 of 20, yet 19 is passed and it goes on running.
  struct Row {
    const char* what;
    std::optional<std::uint64_t> budget_ms;
    std::uint32_t max_runs;
    Verdict verdict;
    std::uint32_t runs;
    std::uint64_t spent_ms;
    std::uint32_t failures;
    NextState next;
  };
  // The rows pin the order of the rules. Done wins over a spent budget and a passed cap. Three
  // failures win over a spent budget, but two do not, so a second failure over budget reports the
  // budget. Both limits are reached on equality: 3,600,000 ms of 3,600,000 is spent and run 20 of
  // 20 is the last, while 2,699,999 of 2,700,000 goes on. The wait is 60 s after a normal run or a
  // first failure and 120 s after a second.
  const Row rows[] = {
      {"done ends it, whatever the limits", 60'000, 1, Done{baton("x")}, 5, 120'000, 0, {Status::done}},
      {"stuck with a blocker gives the blocker", std::nullopt, 20, Stuck{baton("Call them", "The signed contract")},
       1, 0, 0, {Status::stuck, "The signed contract"}},
      {"stuck with no blocker gives the next action", std::nullopt, 20, Stuck{baton("Call them")}, 1, 0, 0,
       {Status::stuck, "Call them"}},
      {"a first failure waits 60 s", std::nullopt, 20, Failed{"it crashed"}, 1, 0, 1, {Status::running, {}, 60s}},
      {"a second failure waits 120 s", std::nullopt, 20, Failed{"it crashed"}, 2, 0, 2, {Status::running, {}, 120s}},
      {"the third failure in a row, even with the budget spent", 1'000, 20, Failed{"no baton"}, 3, 5'000, 3,
       {Status::stuck, "3 runs in a row failed. Last: no baton"}},
      {"a spent budget of an hour", 3'600'000, 99, Continue{baton("x")}, 4, 3'600'000, 0,
       {Status::stuck, "Used its time budget (1h 0m)."}},
      {"a spent budget under an hour", 2'700'000, 99, Continue{baton("x")}, 4, 2'700'001, 0,
       {Status::stuck, "Used its time budget (45m)."}},
      {"a budget not yet reached", 2'700'000, 99, Continue{baton("x")}, 4, 2'699'999, 0,
       {Status::running, {}, 60s}},
      {"a second failure over budget is stuck for the budget", 1'800'000, 99, Failed{"x"}, 2, 1'800'000, 2,
       {Status::stuck, "Used its time budget (30m)."}},
      {"the 20th of 20 runs", std::nullopt, 20, Continue{baton("x")}, 20, 0, 0,
       {Status::stuck, "Reached its limit of 20 runs."}},
      {"the 19th of 20 runs", std::nullopt, 20, Continue{baton("x")}, 19, 0, 0, {Status::running, {}, 60s}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Quest q = full_quest();
    q.budget_ms = r.budget_ms;
    q.max_runs = r.max_runs;
    // Status, reason and delay are compared together, so a right status with a wrong sentence or
    // wait still fails.
    EXPECT_EQ(next_state(q, r.verdict, r.runs, r.spent_ms, r.failures), r.next);
  }
}

TEST(QuestNextState, LaterAddsTheDelayAndFallsBackToNow) {
  rt::FakeClock clock(text::parse_rfc3339("2026-03-01T12:00:00.000Z").value());
  // The fallback reads the process clock, so it is pinned to noon for this test. The readable
  // times below must ignore it.
  rt::ScopedClock pin(clock);
  EXPECT_EQ(later("2026-03-01T09:00:00.000Z", 60s), "2026-03-01T09:01:00.000Z");
  // The offset is taken off first: 23:59:00.500 at +02:00 is 21:59:00.500Z, and 120 seconds more
  // gives 22:01:00.500Z.
  EXPECT_EQ(later("2026-03-01T23:59:00.500+02:00", 120s), "2026-03-01T22:01:00.500Z");
  // The sum is 09:00:00.124456789, and the digits below a millisecond are dropped.
  EXPECT_EQ(later("2026-03-01T09:00:00.123456789Z", 1ms), "2026-03-01T09:00:00.124Z");
  // The last one has the right form but names a day that does not exist, and it must be refused,
  // not rolled over into March. Each gives the pinned noon plus 60 seconds.
  for (const char* unreadable : {"", "soon", "2026-02-30T09:00:00Z"}) {
    EXPECT_EQ(later(unreadable, 60s), "2026-03-01T12:01:00.000Z") << unreadable;
  }
  // Time left over below a minute is dropped, never rounded up: 90 seconds is 1m, and one
  // millisecond short of an hour is still 59m.
  EXPECT_EQ(duration_text(90'000), "1m");
  EXPECT_EQ(duration_text(3'599'999), "59m");
  EXPECT_EQ(duration_text(5'400'000), "1h 30m");
}

TEST(QuestVerdict, OutcomeWordsAndBatons) {
  const std::pair<Verdict, const char*> rows[] = {
      {Continue{baton("a")}, "continue a"}, {Done{baton("b")}, "done b"},
      {Stuck{baton("c")}, "stuck c"},       {Failed{"d"}, "failed <none>"},
  };
  for (const auto& [verdict, expected] : rows) {
    // A failed run has no baton, so this pointer is null for it and has to be tested before use.
    const agent_run::Baton* b = baton_of(verdict);
    EXPECT_EQ(std::string(outcome_text(verdict)) + " " + (b ? b->next_action : "<none>"), expected);
  }
}

// A row reader with the column reads of store::Stmt, over fixed values.
struct Cells {
  // One value per column, with the position as the column number. A null stands for an SQL NULL.
  std::vector<Json> values;
  // A value that is not a string comes back as its JSON text, so 20 reads as "20". A column past
  // the end makes `at` throw, which fails the test.
  std::optional<std::string> text(int col) const {
    const Json& v = values.at(static_cast<std::size_t>(col));
    if (v.is_null()) return std::nullopt;
    return v.is_string() ? v.get<std::string>() : v.dump();
  }
  // Gives the full 64-bit number, so any narrowing happens in the row reader under test.
  std::optional<std::int64_t> int64(int col) const {
    const Json& v = values.at(static_cast<std::size_t>(col));
    if (v.is_null()) return std::nullopt;
    return v.get<std::int64_t>();
  }
};

TEST(QuestRow, ReadsTheColumnsInTableOrder) {
  // The values stand in the order of the Quest fields, and a null marks each empty column, such as
  // `done_when` at 4 and `budget_ms` at 12. `live` has no column. The run count is 2^32 + 2, so
  // its low 32 bits are 2.
  Cells cells{{"q1", "org_7", "Launch", "Launch it", nullptr, "/f", "Paused", "why",
               R"({"did":"d","found":"f","blocked":null,"nextAction":"n"})", 4294967298LL, 2, 9000, nullptr, 20,
               "2026-03-01T09:01:00.000Z", nullptr, "2026-03-01T09:00:00.000Z", "2026-03-01T09:00:30.000Z",
               nullptr}};
  Quest q = row(cells);
  EXPECT_EQ(q, (Quest{.id = "q1",
                      .account = "org_7",
                      .title = "Launch",
                      .goal = "Launch it",
                      .folder = "/f",
                      .status = Status::running,  // "Paused" is not the word
                      .reason = "why",
                      .baton = agent_run::Baton{.did = "d", .found = "f", .next_action = "n"},
                      .runs = 2,  // the low 32 bits of what is stored
                      .failures = 2,
                      .spent_ms = 9000,
                      .max_runs = 20,
                      .next_at = "2026-03-01T09:01:00.000Z",
                      .created_at = "2026-03-01T09:00:00.000Z",
                      .updated_at = "2026-03-01T09:00:30.000Z"}));

  // Column 8 holds the baton. Broken text there costs only the baton; the row still reads.
  cells.values[8] = "{broken";
  EXPECT_EQ(row(cells).baton, std::nullopt);

  // `live` is read from the map as the row is read.
  {
    // This is the map shared by the whole process, and the id has to match the one in column 0.
    // The entry lasts as long as the guard, hence the inner block.
    auto guard = live::LIVE.enter("q1", std::stop_source());
    ASSERT_TRUE(guard);
    EXPECT_TRUE(row(cells).live);
  }
  EXPECT_FALSE(row(cells).live);
}

TEST(QuestLive, GuardsAndAbort) {
  // A map of its own keeps this test apart from the shared one.
  live::LiveMap map;
  std::stop_source first;
  auto guard = map.enter("q1", first);
  ASSERT_TRUE(guard);
  // The refused call must leave the first entry in place, as the next check shows.
  EXPECT_FALSE(map.enter("q1", std::stop_source())) << "one task per quest";
  EXPECT_TRUE(map.contains("q1"));
  EXPECT_FALSE(map.contains("q2"));

  // Abort stops the task and removes it; a second abort finds nothing.
  EXPECT_TRUE(map.abort("q1"));
  // Copies of a stop_source share one stop state, so the source kept here sees the stop asked for
  // through the map.
  EXPECT_TRUE(first.stop_requested());
  EXPECT_FALSE(map.contains("q1"));
  EXPECT_FALSE(map.abort("q1"));

  // The quest's next task enters; the aborted task's guard, dropped late,
  // leaves the new entry alone.
  std::stop_source second;
  auto next = map.enter("q1", second);
  ASSERT_TRUE(next);
  // The old guard carries the same id as the new entry. If it removed by id alone, the running
  // second task would vanish from the map.
  guard.reset();
  EXPECT_TRUE(map.contains("q1"));
  EXPECT_FALSE(second.stop_requested());
  next.reset();
  EXPECT_FALSE(map.contains("q1"));
  EXPECT_FALSE(second.stop_requested()) << "a guard removes without stopping";
}

}  // namespace
}  // namespace ovel::quests
