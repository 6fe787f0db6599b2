// Task runs and holders (see task_runs.h).
#include "store/assistant/task_runs.h"

#include "store/assistant/one_statement.h"

namespace ovel::store {
namespace {

// Keeps two small tables by task id: what an agent last produced for a task, and which agent holds
// it. Each write binds its values to numbered placeholders and passes through detail::write_one
// and detail::done, which leave the caller a bare Status; each read hands detail::read_all a
// statement and the function that turns one row into a record. The readers pick columns by
// position, so a SELECT list and its reader must change together. The two tables share no
// statement, so a task can have a run without a holder or a holder without a run.
constexpr std::string_view kPutRun =
    "INSERT INTO task_runs (task_id, agent_id, agent_name, model, output, status, finished_at, ms, tps, error, "
    "tools, thread, assessment, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT(task_id) DO UPDATE SET agent_id = excluded.agent_id, agent_name = excluded.agent_name, "
    "model = excluded.model, output = excluded.output, status = excluded.status, "
    "finished_at = excluded.finished_at, ms = excluded.ms, tps = excluded.tps, error = excluded.error, "
    "tools = excluded.tools, thread = excluded.thread, assessment = excluded.assessment, "
    "updated_at = excluded.updated_at";

// The column order is what read_run counts on, index 0 for task_id up to 12 for assessment; a
// column put in the middle shifts each one after it.
constexpr std::string_view kRuns =
    "SELECT task_id, agent_id, agent_name, model, output, status, finished_at, ms, tps, error, tools, thread, "
    "assessment FROM task_runs ORDER BY finished_at DESC";

constexpr std::string_view kDeleteRun = "DELETE FROM task_runs WHERE task_id = ?1";

constexpr std::string_view kPutHolder =
    "INSERT INTO task_holders (task_id, agent_id, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(task_id) DO UPDATE SET agent_id = excluded.agent_id, updated_at = excluded.updated_at";

constexpr std::string_view kDeleteHolder = "DELETE FROM task_holders WHERE task_id = ?1";

constexpr std::string_view kHolders = "SELECT task_id, agent_id FROM task_holders";

// The first seven columns turn NULL into empty text, while the last six keep NULL as absent, so a
// reader of the record can still tell an unmeasured `ms` from 0.
TaskRun read_run(const Stmt& st) {
  return TaskRun{.task_id = st.text(0).value_or(std::string()),
                 .agent_id = st.text(1).value_or(std::string()),
                 .agent_name = st.text(2).value_or(std::string()),
                 .model = st.text(3).value_or(std::string()),
                 .output = st.text(4).value_or(std::string()),
                 .status = st.text(5).value_or(std::string()),
                 .finished_at = st.text(6).value_or(std::string()),
                 .ms = st.int64(7),
                 .tokens_per_second = st.real(8),
                 .error = st.text(9),
                 .tools = st.text(10),
                 .thread = st.text(11),
                 .assessment = st.text(12)};
}

TaskHolder read_holder(const Stmt& st) {
  return TaskHolder{.task_id = st.text(0).value_or(std::string()), .agent_id = st.text(1).value_or(std::string())};
}

}  // namespace

// The arguments follow ?1 to ?14: the thirteen fields in column order, then `now` for updated_at.
// Many neighbours are plain text, so a swapped pair would still compile.
Status put_task_run(Store& store, const TaskRun& r, std::string_view now) {
  return detail::done(detail::write_one(store, {}, kPutRun, r.task_id, r.agent_id, r.agent_name, r.model, r.output,
                                        r.status, r.finished_at, r.ms, r.tokens_per_second, r.error, r.tools,
                                        r.thread, r.assessment, now));
}

Result<std::vector<TaskRun>> task_runs(Store& store) { return detail::read_all(store, {}, kRuns, read_run); }

Status delete_task_run(Store& store, std::string_view task_id) {
  return detail::done(detail::write_one(store, {}, kDeleteRun, task_id));
}

Status put_task_holder(Store& store, std::string_view task_id, std::optional<std::string_view> agent_id,
                       std::string_view now) {
  // Only an absent agent deletes the row, and `now` then goes unused; an empty agent id is still a
  // value and is stored as the holder.
  if (!agent_id) return detail::done(detail::write_one(store, {}, kDeleteHolder, task_id));
  return detail::done(detail::write_one(store, {}, kPutHolder, task_id, *agent_id, now));
}

Result<std::vector<TaskHolder>> task_holders(Store& store) {
  return detail::read_all(store, {}, kHolders, read_holder);
}

}  // namespace ovel::store
