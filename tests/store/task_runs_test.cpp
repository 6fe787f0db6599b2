// Task runs and holders: one run row per task replaced whole, the newest
// first by finish, the holder that changes hands or goes, each leaving the
// other table alone, and the records' JSON.
#include "store/assistant/task_runs.h"

#include <algorithm>
#include <string>
#include <vector>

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

// Sets the six fields that bare_run() leaves out (ms, tokens_per_second, error, tools, thread,
// assessment) except error, which is explicitly empty. Storing this run first and a bare one after
// it therefore shows whether old values linger. The tools and assessment values are JSON kept as
// plain strings.
TaskRun full_run() {
  return TaskRun{.task_id = "tsk_41",
                 .agent_id = "agt_3",
                 .agent_name = "Travel desk",
                 .model = "qwen3:8b",
                 .output = "Booked the 9:10 train.\n\nReceipt attached.",
                 .status = "done",
                 .finished_at = "2026-03-01T10:00:00.500Z",
                 .ms = 48'250,
                 .tokens_per_second = 31.5,
                 .error = std::nullopt,
                 .tools = R"([{"name":"write_doc","ok":true}])",
                 .thread = "th_9",
                 .assessment = R"({"verdict":"advanced"})"};
}

// Gives values to seven fields and leaves the optional ones at their defaults, which the store
// must write as NULL. The task id and finish time are the caller's, because the tests tell runs
// apart and order them by these two.
TaskRun bare_run(std::string task, std::string finished_at) {
  return TaskRun{.task_id = std::move(task),
                 .agent_id = "agt_1",
                 .agent_name = "Scout",
                 .model = "m",
                 .output = "",
                 .status = "error",
                 .finished_at = std::move(finished_at)};
}

class TaskRuns : public testing::IndexTest {
 protected:
  // Keeps the order task_runs() returns, so a test can check both membership and sorting. The
  // helper returns a value and so cannot use ASSERT. On an error it records the failure and yields
  // an empty list rather than reading a result that is not there.
  std::vector<std::string> listed() {
    auto runs = task_runs(store());
    EXPECT_TRUE(runs) << runs.error();
    std::vector<std::string> ids;
    for (const auto& r : runs.value_or(std::vector<TaskRun>{})) ids.push_back(r.task_id);
    return ids;
  }
};

TEST_F(TaskRuns, ASecondRunReplacesTheFirstWhole) {
  ASSERT_TRUE(put_task_run(store(), full_run(), minute(1)));
  EXPECT_EQ(task_runs(store()), std::vector<TaskRun>{full_run()});

  // Same task id as full_run(), so this must land on the existing row and not beside it.
  const TaskRun second = bare_run("tsk_41", "2026-03-01T11:00:00.000Z");
  ASSERT_TRUE(put_task_run(store(), second, minute(2)));
  EXPECT_EQ(task_runs(store()), std::vector<TaskRun>{second}) << "what the second run lacks is NULL";
  // Reads the columns directly, since a NULL and an empty value could look alike once read back
  // into a record. The expected text is one row, the time of the second write, and 1 for the six
  // NULL checks taken together.
  EXPECT_EQ(text(db(), "SELECT COUNT(*) || ' ' || updated_at || ' ' || "
                       "(ms IS NULL AND tps IS NULL AND error IS NULL AND tools IS NULL AND thread IS NULL "
                       "AND assessment IS NULL) FROM task_runs"),
            "1 " + minute(2) + " 1");
}

TEST_F(TaskRuns, TheLatestFinishComesFirst) {
  // The runs go in out of finish order and share one write time, minute(0), so neither insertion
  // order nor updated_at can produce the expected list. The finish times have the same width and
  // zone, which makes their text order the same as their time order.
  for (const auto& [task, at] : {std::pair{"yesterday-late", "2026-02-28T23:59:59.999Z"},
                                 {"early", "2026-03-01T09:59:59.999Z"},
                                 {"late", "2026-03-01T10:00:00.500Z"},
                                 {"today-first", "2026-03-01T00:00:00.000Z"}}) {
    ASSERT_TRUE(put_task_run(store(), bare_run(task, at), minute(0)));
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"late", "early", "today-first", "yesterday-late"}));
}

TEST_F(TaskRuns, HoldersAndRunsLeaveEachOtherAlone) {
  ASSERT_TRUE(put_task_run(store(), full_run(), minute(1)));
  ASSERT_TRUE(put_task_holder(store(), "tsk_41", "agt_3", minute(1)));
  ASSERT_TRUE(put_task_holder(store(), "tsk_42", "agt_1", minute(1)));
  // A second holder for tsk_41 must replace agt_3, leaving two holder rows in the end and not
  // three.
  ASSERT_TRUE(put_task_holder(store(), "tsk_41", "agt_7", minute(2)));  // changes hands
  auto holders = task_holders(store());
  ASSERT_TRUE(holders) << holders.error();
  // Sorted here because this test does not rely on the order in which task_holders() returns its
  // rows.
  std::ranges::sort(*holders, {}, &TaskHolder::task_id);
  EXPECT_EQ(*holders, (std::vector<TaskHolder>{{"tsk_41", "agt_7"}, {"tsk_42", "agt_1"}}));
  // The time of the change of hands, not of the first holder, is what the row carries.
  EXPECT_EQ(text(db(), "SELECT updated_at FROM task_holders WHERE task_id = 'tsk_41'"), minute(2));

  // Taken back: the holder goes, the run stays.
  ASSERT_TRUE(put_task_holder(store(), "tsk_41", std::nullopt, minute(3)));
  // Passing no agent removes the row instead of storing an empty holder, so just tsk_42 is left
  // and no sorting is needed.
  EXPECT_EQ(task_holders(store()), (std::vector<TaskHolder>{{"tsk_42", "agt_1"}}));
  EXPECT_EQ(listed(), std::vector<std::string>{"tsk_41"});

  // A discarded run leaves the holder.
  ASSERT_TRUE(put_task_run(store(), bare_run("tsk_42", minute(4)), minute(4)));
  // tsk_42 has both a run and a holder at this point, so deleting its run would expose a deletion
  // that reached into the holder table.
  ASSERT_TRUE(delete_task_run(store(), "tsk_42"));
  EXPECT_EQ(listed(), std::vector<std::string>{"tsk_41"});
  EXPECT_EQ(task_holders(store()), (std::vector<TaskHolder>{{"tsk_42", "agt_1"}}));

  // Neither deletion minds a missing row.
  EXPECT_TRUE(delete_task_run(store(), "nobody"));
  EXPECT_TRUE(put_task_holder(store(), "nobody", std::nullopt, minute(5)));
}

TEST(TaskRunJson, RecordsMatchTheirGoldenFiles) {
  // The directory comes from a compile-time source path, so the test does not depend on the
  // working directory it is started from.
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  testkit::expect_golden(dir, "TaskRun", full_run(), testkit::AlsoPositional::yes);
  testkit::expect_golden(dir, "TaskHolder", TaskHolder{.task_id = "tsk_41", .agent_id = "agt_3"});
}

TEST(TaskRunJson, RequiredKeysAndOptionalOnes) {
  // Holds exactly the required keys, in their camelCase JSON spelling. The cases below start from
  // this object and change one thing at a time.
  const text::Json seven = text::parse_json(R"({"taskId":"t","agentId":"a","agentName":"n","model":"m",)"
                                            R"("output":"o","status":"done","finishedAt":"f"})")
                               .value();
  auto read = text::from_json<TaskRun>(seven);
  ASSERT_TRUE(read) << read.error();
  // Absent optional keys are read as empty values and are not reported as errors.
  EXPECT_FALSE(read->ms || read->tokens_per_second || read->error || read->tools || read->thread ||
               read->assessment);
  struct Row {
    const char* key;
    const char* value;  // nullptr: remove the key
    const char* failure;
  };
  // Each row spoils one key, and the whole error text is compared, including the record name and
  // the path to the key. For instance, 1.5 for ms is refused rather than rounded, and an array for
  // tools is refused because that field holds JSON as a string.
  const Row rows[] = {
      {"finishedAt", nullptr, "missing field `finishedAt` (in TaskRun)"},
      {"ms", "1.5", "invalid type: floating point `1.5`, expected i64 (in TaskRun at ms)"},
      {"tokensPerSecond", "\"fast\"", "invalid type: string \"fast\", expected f64 (in TaskRun at tokensPerSecond)"},
      {"tools", "[]", "invalid type: sequence, expected a string (in TaskRun at tools)"},
  };
  for (const Row& r : rows) {
    // Works on a copy, so a key removed or spoiled by one row is intact again for the next.
    text::Json j = seven;
    if (r.value == nullptr) j.erase(r.key);
    else j[r.key] = text::parse_json(r.value).value();
    EXPECT_EQ(text::from_json<TaskRun>(j).error(), r.failure) << r.key;
  }
  text::Json j = seven;
  j["ms"] = 12;
  // The integer 7 is accepted for a floating-point field and read as 7.0, while ms above refuses a
  // fraction.
  j["tokensPerSecond"] = 7;  // any number
  EXPECT_EQ(text::from_json<TaskRun>(j).value().tokens_per_second, 7.0);
}

}  // namespace
}  // namespace ovel::store
