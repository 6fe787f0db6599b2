// Task chains: the due rule, the lease (one winner of a race, a lease that
// ends now is free), the two halves that separate writes own, the fresh
// state of an unknown task, and the records' JSON.
#include "store/assistant/task_chains.h"

#include <atomic>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_fixture.h"
#include "support/golden.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::store {
namespace {

using testing::integer;
using testing::minute;
using testing::text;

// Exercises the task_chain table through the functions that offer, lease, release, read, write and
// clear chains, then the JSON form of the two records. The times are passed in, not read from a
// clock, so the tests place instants on either side of this fixed "now" and reach the exact
// boundaries. Rows are prepared and inspected with SQL through db(), while the functions under
// test work through store(). One row per task holds both a ChainState and a ChainContext, so
// several tests write one and check that the other is unchanged.
const std::string kNow = minute(10);

class TaskChains : public testing::IndexTest {
 protected:
  // A chain row put in with plain SQL: its permitted run and its lease.
  void chain(std::string_view task, std::optional<std::string> next_allowed_at,
             std::optional<std::string> leased_until = std::nullopt) {
    testing::run(db(),
                 "INSERT INTO task_chain (task_id, next_allowed_at, leased_until, updated_at) VALUES (?1, ?2, ?3, ?4)",
                 task, next_allowed_at, leased_until, minute(0));
  }
  // Asks as of kNow. An error fails the test and gives an empty list.
  std::vector<std::string> due(std::int64_t limit = 10) {
    auto chains = chains_due(store(), kNow, limit);
    EXPECT_TRUE(chains) << chains.error();
    std::vector<std::string> ids;
    for (const auto& c : chains.value_or(std::vector<ChainState>{})) ids.push_back(c.task_id);
    return ids;
  }
  std::string lease_of(std::string_view task) {
    return text(db(), fmt::format("SELECT ifnull(leased_until, 'null') || ' ' || updated_at FROM task_chain "
                                  "WHERE task_id = '{}'",
                                  task));
  }
};

TEST_F(TaskChains, DueMeansPermittedByNowAndFreeByNow) {
  chain("never", std::nullopt);                    // NULL is never due, however old the row
  chain("at-now", kNow);                           // permitted exactly now
  chain("earlier", minute(2));
  chain("later", minute(11));
  chain("lease-ends-now", minute(3), kNow);        // a lease ending now has run out
  chain("lease-runs", minute(1), minute(12));
  chain("lease-past", minute(4), minute(5));
  chain("never-leased-past", std::nullopt, minute(1));
  // The order is that of next_allowed_at: minutes 2, 3, 4 and 10. lease-runs, permitted from
  // minute 1, would come first, but its lease runs to minute 12.
  EXPECT_EQ(due(), (std::vector<std::string>{"earlier", "lease-ends-now", "lease-past", "at-now"}));
  // Four due, limit 3: the three earliest, earliest first.
  EXPECT_EQ(due(3), (std::vector<std::string>{"earlier", "lease-ends-now", "lease-past"}));

  // A chain offered while its lease has run out is taken by the lease.
  auto taken = lease_chain(store(), "lease-ends-now", kNow, minute(20));
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_TRUE(*taken);
  // The lease now ends at minute 20, after kNow, so the chain is no longer offered.
  EXPECT_EQ(due(), (std::vector<std::string>{"earlier", "lease-past", "at-now"}));
}

TEST_F(TaskChains, TheSecondLeaseWithTheSameInstantsIsRefused) {
  chain("t1", minute(1));
  EXPECT_EQ(lease_chain(store(), "t1", kNow, minute(20)), true);
  EXPECT_EQ(lease_of("t1"), minute(20) + " " + kNow);
  // Both takers ask for the same end, so reading the row back could not tell the winner from the
  // loser; the answer has to come from the write itself.
  EXPECT_EQ(lease_chain(store(), "t1", kNow, minute(20)), false);
  // Minute 19 is just short of the lease's end at 20, so it still holds, although the new end
  // would be later.
  EXPECT_EQ(lease_chain(store(), "t1", minute(19), minute(30)), false);
  EXPECT_EQ(lease_of("t1"), minute(20) + " " + kNow) << "a refused lease writes nothing";
  // Once the lease's end is reached, the next taker wins.
  EXPECT_EQ(lease_chain(store(), "t1", minute(20), minute(30)), true);
  // The row is stamped with the taker's own now, minute 20, which was also the end of the lease it
  // replaced.
  EXPECT_EQ(lease_of("t1"), minute(30) + " " + minute(20));

  // Released by whoever: free again, stamped; a task with no row stays without one.
  ASSERT_TRUE(release_chain(store(), "t1", minute(21)));
  EXPECT_EQ(lease_of("t1"), "null " + minute(21));
  ASSERT_TRUE(release_chain(store(), "nobody", minute(21)));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM task_chain WHERE task_id = 'nobody'"), 0);
}

TEST_F(TaskChains, RacingTakersGetOneWinPerRound) {
  constexpr int kRounds = 200;
  // Lines both threads up before each round, so they go for the same task at nearly the same time.
  std::barrier start(2);
  std::vector<int> wins(kRounds, 0);
  std::atomic<int> errors = 0;
  auto taker = [&] {
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      // Each round uses a task that has no row yet, so the race covers making the row as well as
      // taking it.
      auto won = lease_chain(store(), fmt::format("t{}", round), kNow, minute(20));
      // Errors are counted and the loop goes on. A thread that left early would keep the other
      // waiting at the barrier for good.
      if (!won) ++errors;
      else if (*won) std::atomic_ref<int>(wins[static_cast<std::size_t>(round)]).fetch_add(1);
    }
  };
  std::jthread a(taker), b(taker);
  // Joined by hand, although jthread would join on destruction, because the counts are read below
  // while a and b are still in scope.
  a.join();
  b.join();
  EXPECT_EQ(errors, 0);
  // Checked round by round: a total of 200 could hide a round with two winners behind one with
  // none.
  for (int round = 0; round < kRounds; ++round) EXPECT_EQ(wins[static_cast<std::size_t>(round)], 1) << round;
}

TEST_F(TaskChains, AnUnknownTaskReadsFreshAndALeaseMakesItsRow) {
  auto fresh = chain_state(store(), "t9");
  ASSERT_TRUE(fresh) << fresh.error();
  // With no row the state is the task's id and the record's default values, not an error.
  EXPECT_EQ(*fresh, ChainState{.task_id = "t9"});
  // There are two layers here: value() unwraps the result of the call, and the empty optional
  // inside means that the task has no row. Once the lease below has made the row, the same call
  // answers a context holding just the id.
  EXPECT_EQ(chain_context(store(), "t9").value(), std::optional<ChainContext>());
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM task_chain"), 0) << "reading makes no row";

  EXPECT_EQ(lease_chain(store(), "t9", kNow, minute(20)), true);
  EXPECT_EQ(chain_state(store(), "t9"), (ChainState{.task_id = "t9", .leased_until = minute(20)}));
  EXPECT_EQ(chain_context(store(), "t9").value(), ChainContext{.task_id = "t9"}) << "six absent values";
  EXPECT_EQ(due(), std::vector<std::string>{}) << "a leased row has no permitted run";

  ASSERT_TRUE(clear_chain(store(), "t9"));
  // The context is back to no value, not to one with absent fields, so the row is gone.
  EXPECT_EQ(chain_context(store(), "t9").value(), std::optional<ChainContext>());
  ASSERT_TRUE(clear_chain(store(), "t9")) << "clearing twice is no error";
}

TEST_F(TaskChains, EachWriteKeepsToItsHalf) {
  // Every field is filled, so one that is dropped or swapped on the way through the table breaks
  // the comparison.
  const ChainContext context{.task_id = "t1",
                             .agent_id = "agt_3",
                             .model = "qwen3:8b",
                             .title = "Book the venue",
                             .description = "Two options",
                             .deadline = "2026-03-05",
                             .baton = "## Next Action\nCall them"};
  ASSERT_TRUE(put_chain_context(store(), context, minute(1)));
  const ChainState state{.task_id = "t1",
                         .no_progress_runs = 2,
                         .auto_attempts = 1,
                         .last_run_at = minute(2),
                         .next_allowed_at = minute(6),
                         .leased_until = minute(12),
                         .attempts = 3,
                         .last_error = "timed out"};
  ASSERT_TRUE(put_chain_state(store(), state, minute(3)));
  EXPECT_EQ(chain_context(store(), "t1").value(), context) << "the state leaves the context";
  // The context was written first and made the row, so this state write had to update an existing
  // row.
  EXPECT_EQ(chain_state(store(), "t1"), state);

  // A new context with no baton replaces the stored baton; lease and counters stay.
  ChainContext without_baton = context;
  without_baton.baton.reset();
  without_baton.title = "Book the hall";
  ASSERT_TRUE(put_chain_context(store(), without_baton, minute(4)));
  EXPECT_EQ(chain_context(store(), "t1").value(), without_baton);
  // The context write at minute(4) leaves the lease to minute 12 and the counters as they were.
  EXPECT_EQ(chain_state(store(), "t1"), state);
  // The two halves share one updated_at: the context write's minute 4 replaces the minute 3 of the
  // state write.
  EXPECT_EQ(text(db(), "SELECT updated_at FROM task_chain"), minute(4));

  // A state without a lease end frees the lease; every absent value is NULL.
  ASSERT_TRUE(put_chain_state(store(), ChainState{.task_id = "t1", .attempts = 4}, minute(5)));
  // The state is replaced whole, not merged: no_progress_runs was 2 and is back at its default, as
  // are the fields not named here.
  EXPECT_EQ(chain_state(store(), "t1"), (ChainState{.task_id = "t1", .attempts = 4}));
  // The earlier lease ran to minute 12, so a take at minute 5 wins only because the state write
  // cleared it.
  EXPECT_EQ(lease_chain(store(), "t1", minute(5), minute(15)), true);
  EXPECT_EQ(chain_context(store(), "t1").value(), without_baton);

  // A state written first makes the row with an empty context.
  ASSERT_TRUE(put_chain_state(store(), ChainState{.task_id = "t2", .no_progress_runs = 1}, minute(5)));
  // The optional holds a context, unlike that of a task without a row: the state write made the
  // row, and its context fields read as absent.
  EXPECT_EQ(chain_context(store(), "t2").value(), ChainContext{.task_id = "t2"});
}

TEST_F(TaskChains, StoredCountsKeepTheirLow32Bits) {
  // Plain SQL is needed to store these, as the record's counters are unsigned 32-bit and SQLite
  // integers are signed 64-bit. 4294967297 is 2^32 + 1 and reads as 1; 4294967295 fits and is
  // kept; -1 has its low 32 bits all set and reads as 4294967295.
  testing::run(db(),
               "INSERT INTO task_chain (task_id, no_progress_runs, auto_attempts, attempts, updated_at) "
               "VALUES ('t1', 4294967297, 4294967295, -1, ?1)",
               minute(0));
  EXPECT_EQ(chain_state(store(), "t1"),
            (ChainState{
                .task_id = "t1", .no_progress_runs = 1, .auto_attempts = 4294967295u, .attempts = 4294967295u}));
}

TEST_F(TaskChains, AFailedWriteAnswersSqlitesText) {
  // A TEMP trigger exists only on the connection that made it, so it goes through store(); made
  // through db() it would not fire for the calls below.
  testing::exec(store(), "CREATE TEMP TRIGGER chains_frozen BEFORE INSERT ON task_chain "
                         "BEGIN SELECT RAISE(ABORT, 'the chains are frozen'); END");
  // The error is the trigger's message exactly, with no SQL or prefix added.
  EXPECT_EQ(lease_chain(store(), "t1", kNow, minute(20)).error(), "the chains are frozen");
  EXPECT_EQ(put_chain_state(store(), ChainState{.task_id = "t1"}, kNow).error(), "the chains are frozen");
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM task_chain"), 0);
}

TEST(ChainJson, RecordsMatchTheirGoldenFiles) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  // The values include the largest u32, a zero count and an absent time, so the golden file fixes
  // how each is written.
  testkit::expect_golden(dir, "ChainState",
                         ChainState{.task_id = "tsk_41",
                                    .no_progress_runs = 2,
                                    .auto_attempts = 4294967295u,
                                    .last_run_at = "2026-03-01T09:00:00.000Z",
                                    .next_allowed_at = "2026-03-01T09:04:00.000Z",
                                    .leased_until = std::nullopt,
                                    .attempts = 0,
                                    .last_error = "model server unreachable"},
                         testkit::AlsoPositional::yes);
  // The quotes in the description and the line break in the baton have to be escaped in JSON.
  testkit::expect_golden(dir, "ChainContext",
                         ChainContext{.task_id = "tsk_41",
                                      .agent_id = "agt_3",
                                      .model = std::nullopt,
                                      .title = "Book the venue",
                                      .description = "Two options, both \"maybe\"",
                                      .deadline = "2026-03-05",
                                      .baton = "## Next Action\nCall them"},
                         testkit::AlsoPositional::yes);
}

TEST(ChainJson, ReadingTakesWhatTheFrontEndSends) {
  // attempts is left out so that each case below can supply, omit or repeat it. autoAttempts is at
  // the u32 maximum, which must be accepted.
  const std::string base = R"("taskId":"t1","noProgressRuns":0,"autoAttempts":4294967295)";
  // Answers either the record written back as JSON or the error text, so one string comparison
  // covers both outcomes.
  auto read = [&](const std::string& rest) {
    // Before :: the compiler looks only for namespaces and types, so text here is the namespace
    // and not the function brought in by the using declaration above.
    auto s = text::read_json<ChainState>("{" + base + rest + "}");
    return s ? text::dump_json(text::to_json(*s)) : s.error();
  };
  // No lastError (nor the other texts): absent; unknown keys skipped.
  EXPECT_EQ(read(R"(,"attempts":1,"zzz":{})"),
            R"({"taskId":"t1","noProgressRuns":0,"autoAttempts":4294967295,"lastRunAt":null,)"
            R"("nextAllowedAt":null,"leasedUntil":null,"attempts":1,"lastError":null})");
  // A count is required, while the optional texts may be left out.
  EXPECT_EQ(read(""), "missing field `attempts` (in ChainState)");
  // 4294967296 is one more than the largest u32. JSON input out of range is refused, whereas
  // counts read from the table keep their low 32 bits.
  EXPECT_EQ(read(R"(,"attempts":4294967296)"),
            "invalid value: integer `4294967296`, expected u32 (in ChainState at attempts)");
  EXPECT_EQ(read(R"(,"attempts":-1)"), "invalid value: integer `-1`, expected u32 (in ChainState at attempts)");
  EXPECT_EQ(read(R"(,"attempts":1.5)"),
            "invalid type: floating point `1.5`, expected u32 (in ChainState at attempts)");
  // A repeated key is an error, even though both values are valid; neither the first nor the last
  // wins.
  EXPECT_EQ(read(R"(,"attempts":1,"attempts":2)"), "duplicate field `attempts`");
  EXPECT_EQ(read(R"(,"attempts":1,"lastError":7)"),
            "invalid type: integer `7`, expected a string (in ChainState at lastError)");
  // taskId is the field reported as missing, although the other texts are left out too.
  EXPECT_EQ(text::read_json<ChainContext>(R"({"agentId":"a"})").error(), "missing field `taskId` (in ChainContext)");
  // A record may also come as an array read by position, but a short one is refused even when its
  // first element, the task id, is there.
  EXPECT_EQ(text::read_json<ChainContext>(R"(["t1",null,null])").error(),
            "invalid length 3, expected struct ChainContext with 7 elements (in ChainContext)");
}

}  // namespace
}  // namespace ovel::store
