// The task-run, chain and chat-thread commands as the page calls them: one
// record per task or thread, replaced whole by a save; what a context
// offers; and the refusals before the store is touched.
#include "commands/task_runs.h"

#include <gtest/gtest.h>

#include "index_harness.h"
#include "rt/clock.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Each test gets its own fixture, so the table counts start from nothing and the clock from 09:00.
// The commands run through `c_`, while `rows` and the direct SQL look at the store behind them to
// check what the answers do not show.
class RecordCommands : public ::testing::Test {
 protected:
  // The table name goes into the SQL as it stands, since a name cannot be a bound parameter; the
  // callers pass literals. The count comes back as text, so it is compared with "2", not 2.
  std::string rows(std::string_view table) {
    return testkit::read_text(c_.store(), fmt::format("SELECT count(*) FROM {}", table));
  }

  // Members are built in the order they are declared. The clock must come before `pinned_`, which
  // holds on to it, and the commands come last so that they start, and are torn down, while the
  // time is pinned.
  rt::FakeClock clock_{text::parse_rfc3339("2026-03-01T09:00:00.000Z").value()};
  rt::ScopedClock pinned_{clock_};
  IndexCommands c_;
};

TEST_F(RecordCommands, ATaskKeepsOneRunAndOneHolder) {
  EXPECT_EQ(c_.ok("task_runs"), Json::array());
  EXPECT_EQ(c_.ok("task_holders"), Json::array());

  // This first run of t1 fills `ms`, `error` and `tools`, which the second save of t1 leaves out.
  // Their later nulls show that a save does not merge with the older record.
  EXPECT_EQ(c_.ok("task_run_save", R"({"run":{"taskId":"t1","agentId":"a1","agentName":"Scout","model":"m",)"
                                   R"("output":"first","status":"error","finishedAt":"2026-03-01T08:00:00.000Z",)"
                                   R"("ms":12,"error":"timed out","tools":"[]"}})"),
            nullptr);
  c_.ok("task_run_save", R"({"run":{"taskId":"t2","agentId":"a1","agentName":"Scout","model":"m","output":"other",)"
                         R"("status":"done","finishedAt":"2026-03-01T07:00:00.000Z"}})");
  c_.ok("task_run_save", R"({"run":{"taskId":"t1","agentId":"a2","agentName":"Clerk","model":"n","output":"second",)"
                         R"("status":"done","finishedAt":"2026-03-01T09:30:00.000Z","tokensPerSecond":4.5}})");
  // t1 was saved twice but has one entry, the second: the 12 ms, "timed out" and "[]" of the first
  // run are null now. Comparing the dumped text also fixes the key order and the nulls written for
  // absent fields.
  EXPECT_EQ(text::dump_json(c_.ok("task_runs")),
            R"([{"taskId":"t1","agentId":"a2","agentName":"Clerk","model":"n","output":"second","status":"done",)"
            R"("finishedAt":"2026-03-01T09:30:00.000Z","ms":null,"tokensPerSecond":4.5,"error":null,"tools":null,)"
            R"("thread":null,"assessment":null},)"
            R"({"taskId":"t2","agentId":"a1","agentName":"Scout","model":"m","output":"other","status":"done",)"
            R"("finishedAt":"2026-03-01T07:00:00.000Z","ms":null,"tokensPerSecond":null,"error":null,"tools":null,)"
            R"("thread":null,"assessment":null}])");
  // The stamp is the pinned 09:00 of the clock, not the 09:30 that the run itself gives as
  // `finishedAt`.
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT updated_at FROM task_runs WHERE task_id = 't1'"),
            "2026-03-01T09:00:00.000Z");

  EXPECT_EQ(c_.err("task_run_save", R"({"run":{"taskId":"t3","agentId":"a","agentName":"A","model":"m",)"
                                    R"("output":"","status":"done"}})"),
            "invalid args `run` for command `task_run_save`: missing field `finishedAt` (in TaskRun)");
  EXPECT_EQ(rows("task_runs"), "2");

  // An empty agent id is a value: it is stored as a holder and listed below as `t1=`. A null or
  // absent id takes the holder away instead.
  EXPECT_EQ(c_.ok("task_delegate", R"({"taskId":"t1","agentId":""})"), nullptr);
  EXPECT_EQ(c_.ok("task_delegate", R"({"taskId":"t2","agentId":"a1"})"), nullptr);
  EXPECT_EQ(c_.ok("task_delegate", R"({"taskId":"t9","agentId":null})"), nullptr) << "no holder to take back";
  // The inner query sorts by task so that the joined text comes out in a fixed order. There is no
  // t9 in it, so taking back a holder that did not exist added no row.
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT group_concat(task_id || '=' || agent_id, ' ') FROM "
                                           "(SELECT * FROM task_holders ORDER BY task_id)"),
            "t1= t2=a1");
  // Leaving `agentId` out works like null: the row of t2 goes, and t1 with its empty id remains.
  c_.ok("task_delegate", R"({"taskId":"t2"})");
  EXPECT_EQ(text::dump_json(c_.ok("task_holders")), R"([{"taskId":"t1","agentId":""}])");

  EXPECT_EQ(c_.ok("task_run_discard", R"({"taskId":"t1"})"), nullptr);
  // Discarding the run of an unknown task is a success with nothing to do, so the page may repeat
  // a discard.
  EXPECT_EQ(c_.ok("task_run_discard", R"({"taskId":"never"})"), nullptr);
  EXPECT_EQ(rows("task_runs"), "1");
  // The remaining holder is that of t1, whose run was just discarded. Runs and holders are
  // therefore separate records, and removing one must not cascade to the other.
  EXPECT_EQ(rows("task_holders"), "1") << "the holder stays";
}

TEST_F(RecordCommands, ChainStateAndContextAreSeparateHalves) {
  constexpr std::string_view kZero =
      R"({"taskId":"t1","noProgressRuns":0,"autoAttempts":0,"lastRunAt":null,"nextAllowedAt":null,)"
      R"("leasedUntil":null,"attempts":0,"lastError":null})";
  // A task without a record reads as zeros and nulls, not as an error. The count below shows that
  // neither this read nor the release creates a row.
  EXPECT_EQ(text::dump_json(c_.ok("chain_state", R"({"taskId":"t1"})")), kZero);
  EXPECT_EQ(c_.ok("chain_release", R"({"taskId":"t1"})"), nullptr);
  EXPECT_EQ(rows("task_chain"), "0");

  // The first state lacks `attempts` and the second has a negative counter. Both must be refused
  // while the arguments are read, which the unchanged row count confirms.
  for (std::string_view bad : {R"({"taskId":"t1","noProgressRuns":1,"autoAttempts":0})",
                               R"({"taskId":"t1","noProgressRuns":-1,"autoAttempts":0,"attempts":0})"}) {
    EXPECT_TRUE(c_.err("chain_record", fmt::format(R"({{"state":{}}})", bad))
                    .starts_with("invalid args `state` for command `chain_record`: "))
        << bad;
  }
  EXPECT_EQ(rows("task_chain"), "0");

  // The keys stand in the order in which `chain_state` writes them, so this one string serves as
  // the input and as the exact expected answer.
  const std::string state = R"({"taskId":"t1","noProgressRuns":2,"autoAttempts":1,"lastRunAt":"2026-03-01T08:00:00.000Z",)"
                            R"("nextAllowedAt":"2026-03-01T10:00:00.000Z","leasedUntil":"2026-03-01T11:00:00.000Z",)"
                            R"("attempts":3,"lastError":"boom"})";
  EXPECT_EQ(c_.ok("chain_record", fmt::format(R"({{"state":{}}})", state)), nullptr);
  EXPECT_EQ(text::dump_json(c_.ok("chain_state", R"({"taskId":"t1"})")), state);
  // Recording the counters created a row for t1, but a context is offered only when both an agent
  // and a model are stored.
  EXPECT_EQ(c_.ok("chain_context", R"({"taskId":"t1"})"), nullptr) << "no agent or model stored";

  c_.ok("chain_remember", R"({"context":{"taskId":"t1","agentId":"a1","model":"m","baton":"next: call Bea"}})");
  EXPECT_EQ(text::dump_json(c_.ok("chain_context", R"({"taskId":"t1"})")),
            R"({"taskId":"t1","agentId":"a1","model":"m","title":null,"description":null,"deadline":null,)"
            R"("baton":"next: call Bea"})");
  // Remembering replaces the context half whole: `model` is left out here, so the stored "m" is
  // cleared and the context is no longer offered.
  c_.ok("chain_remember", R"({"context":{"taskId":"t1","agentId":"a1"}})");
  EXPECT_EQ(c_.ok("chain_context", R"({"taskId":"t1"})"), nullptr) << "an agent alone offers no context";
  // With the task id alone the agent goes too. The state must still equal what was recorded,
  // because the two halves share a task but not a save.
  c_.ok("chain_remember", R"({"context":{"taskId":"t1"}})");
  EXPECT_EQ(text::dump_json(c_.ok("chain_state", R"({"taskId":"t1"})")), state) << "counters and lease stay";

  // A state written without a lease frees it.
  Json freed = Json::parse(state);
  freed.erase("leasedUntil");
  c_.ok("chain_record", fmt::format(R"({{"state":{}}})", freed.dump()));
  EXPECT_EQ(c_.ok("chain_state", R"({"taskId":"t1"})")["leasedUntil"], nullptr);

  // The context is filled again so that clearing has both halves to remove; otherwise the null
  // context below would prove nothing.
  c_.ok("chain_remember", R"({"context":{"taskId":"t1","agentId":"a1","model":"m"}})");
  EXPECT_EQ(c_.ok("chain_clear", R"({"taskId":"t1"})"), nullptr);
  EXPECT_EQ(text::dump_json(c_.ok("chain_state", R"({"taskId":"t1"})")), kZero);
  EXPECT_EQ(c_.ok("chain_context", R"({"taskId":"t1"})"), nullptr);
}

TEST_F(RecordCommands, AChatSaveReplacesTheTranscriptAndKeepsTheFirstTitle) {
  // Returns the whole answer, so a caller can look for either `ok` or `err`. Title and turns are
  // pasted into the JSON unescaped: the title must need no escaping, and the turns must be a JSON
  // array.
  auto save = [&](std::string_view title, std::string_view turns) {
    return c_.call("chat_save", fmt::format(R"({{"thread":{{"id":"th1","account":"org_1","agentId":"a1",)"
                                            R"("title":"{}","createdAt":"c0","updatedAt":"u"}},"turns":{}}})",
                                            title, turns));
  };
  ASSERT_TRUE(save("Find the deck", R"([{"role":"user","text":"hi","error":false,"stopped":false}])").contains("ok"));
  // Moving the clock between the saves tells their stamps apart: the listing must show 09:05,
  // neither 09:00 nor the "u" that the page sent.
  clock_.advance(std::chrono::minutes(5));
  ASSERT_TRUE(save("Other", R"([{"role":"user","text":"again","model":"m","ms":5,"error":false,"stopped":false},)"
                            R"({"role":"assistant","text":"ok","tools":"[1]","error":true,"stopped":true}])")
                  .contains("ok"));
  // The title is from the first save, while `turns` is 2, not 3, because the second transcript
  // took the place of the first.
  EXPECT_EQ(text::dump_json(c_.ok("chat_threads", R"({"account":"org_1","agentId":"a1"})")),
            R"([{"id":"th1","account":"org_1","agentId":"a1","title":"Find the deck","createdAt":"c0",)"
            R"("updatedAt":"2026-03-01T09:05:00.000Z","turns":2}])");
  EXPECT_EQ(text::dump_json(c_.ok("chat_turns", R"({"threadId":"th1"})")),
            R"([{"role":"user","text":"again","model":"m","ms":5,"tools":null,"proposals":null,"error":false,)"
            R"("stopped":false},{"role":"assistant","text":"ok","model":null,"ms":null,"tools":"[1]",)"
            R"("proposals":null,"error":true,"stopped":true}])");

  // Another account's or agent's threads are not listed; an empty save
  // leaves a thread without turns.
  c_.ok("chat_save", R"({"thread":{"id":"th2","account":"org_2","agentId":"a1","title":"t","createdAt":"c",)"
                     R"("updatedAt":"u"},"turns":[]})");
  c_.ok("chat_save", R"({"thread":{"id":"th3","account":"org_1","agentId":"gone","title":"t","createdAt":"c",)"
                     R"("updatedAt":"u"},"turns":[]})");
  EXPECT_EQ(c_.ok("chat_threads", R"({"account":"org_1","agentId":"a1"})").size(), 1u);
  EXPECT_EQ(c_.ok("chat_threads", R"({"account":"org_1","agentId":"gone"})")[0]["turns"], 0);

  // A turn without `error` is refused, and a save that fails part-way
  // leaves the thread as it was.
  EXPECT_TRUE(c_.err("chat_save", R"({"thread":{"id":"th1","account":"org_1","agentId":"a1","title":"t",)"
                                  R"("createdAt":"c","updatedAt":"u"},"turns":[{"role":"user","text":"x","stopped":false}]})")
                  .starts_with("invalid args `turns` for command `chat_save`: missing field `error` (in ChatTurn at [0])"));
  // The trigger fires after the second turn is inserted, when "a" is already written. RAISE(ABORT)
  // undoes just its own statement, so the earlier writes go away only if the save rolls back its
  // whole transaction. A temporary trigger is seen by the connection that made it, hence the
  // writer.
  testkit::writer_exec(c_.store(), "CREATE TEMP TRIGGER no_second AFTER INSERT ON chat_messages WHEN NEW.text = 'b' "
                                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  // The time is now 09:10. Had the failed save touched the thread's row, the listing would show
  // that instead of 09:05.
  clock_.advance(std::chrono::minutes(5));
  EXPECT_EQ(save("t", R"([{"role":"user","text":"a","error":false,"stopped":false},)"
                      R"({"role":"user","text":"b","error":false,"stopped":false}])")["err"],
            "disk full");
  EXPECT_EQ(c_.ok("chat_turns", R"({"threadId":"th1"})").size(), 2u);
  EXPECT_EQ(c_.ok("chat_threads", R"({"account":"org_1","agentId":"a1"})")[0]["updatedAt"], "2026-03-01T09:05:00.000Z");

  EXPECT_EQ(c_.ok("chat_delete", R"({"threadId":"th1"})"), nullptr);
  // A second delete of the same thread succeeds as well.
  EXPECT_EQ(c_.ok("chat_delete", R"({"threadId":"th1"})"), nullptr);
  EXPECT_EQ(c_.ok("chat_turns", R"({"threadId":"th1"})"), Json::array());
  // The other two threads were saved without turns, so zero rows means that the turns of th1 went
  // with it.
  EXPECT_EQ(rows("chat_messages"), "0");
}

TEST(RecordCommandsClosed, EveryCommandAnswersTheGuardsSentence) {
  // The index is constructed but not opened, which is the state the guard must catch.
  IndexCommands never(std::make_shared<store::Index>());
  // The arguments are complete for their commands, so the sentence comes from the guard and not
  // from a missing field.
  for (auto [name, args] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"task_runs", "{}"}, {"chain_state", R"({"taskId":"t"})"}, {"chat_turns", R"({"threadId":"t"})"},
           {"agents_list", R"({"account":"a"})"}}) {
    EXPECT_EQ(never.err(name, args), "the local index was never opened") << name;
  }
}

}  // namespace
}  // namespace ovel::commands
