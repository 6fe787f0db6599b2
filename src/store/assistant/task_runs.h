// What follows a cloud task the founder delegated to a local agent: which
// agent holds it (`task_holders`) and what the agent last produced for it
// (`task_runs`). Both are kept here rather than in the front end so that
// they outlive the window and can be read outside it.
//
// Both tables are keyed by the server's task id, so a rebuilt local task
// row never orphans a run. A task has at most one run row, not a history:
// what crosses from one run to the next is the chain's baton. The agent's
// id, name and model are copies, never references, so a result still says
// who wrote it after the agent or the model is gone. The holder lives only
// here; the cloud task's assignee takes only the cloud's own agents. No
// text is checked or parsed: `status`, `tools`, `thread` and `assessment`
// are kept as the front end gives them.
//
// Every operation is one statement; a failure answers SQLite's text.
//
// JSON forms (the task commands exchange them with the front end): an
// object with every key in field order, an absent value written as null.
//   TaskRun:    taskId, agentId, agentName, model, output, status, finishedAt,
//               ms, tokensPerSecond, error, tools, thread, assessment
//   TaskHolder: taskId, agentId
// Reading a TaskRun takes the keys in any order, skips unknown ones,
// requires the first seven, takes the other six missing or null as absent
// (`ms` a whole number, `tokensPerSecond` any number), and also takes the
// array of the thirteen values in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::store {

struct TaskRun {
  std::string task_id;
  std::string agent_id;
  std::string agent_name;
  std::string model;
  std::string output;  // the written result itself
  std::string status;  // "done", "error" or "stopped", unchecked
  std::string finished_at;
  std::optional<std::int64_t> ms;
  std::optional<double> tokens_per_second;
  std::optional<std::string> error;
  std::optional<std::string> tools;  // JSON text; none rather than "[]"
  std::optional<std::string> thread;
  std::optional<std::string> assessment;

  friend bool operator==(const TaskRun&, const TaskRun&) = default;
};

constexpr auto json_shape(text::Tag<TaskRun>) {
  using text::member;
  return text::shape<TaskRun>(
             "TaskRun", member("taskId", &TaskRun::task_id), member("agentId", &TaskRun::agent_id),
             member("agentName", &TaskRun::agent_name), member("model", &TaskRun::model),
             member("output", &TaskRun::output), member("status", &TaskRun::status),
             member("finishedAt", &TaskRun::finished_at), member("ms", &TaskRun::ms),
             member("tokensPerSecond", &TaskRun::tokens_per_second), member("error", &TaskRun::error),
             member("tools", &TaskRun::tools), member("thread", &TaskRun::thread),
             member("assessment", &TaskRun::assessment))
      .also_positional();
}

struct TaskHolder {
  std::string task_id;
  std::string agent_id;

  friend bool operator==(const TaskHolder&, const TaskHolder&) = default;
};

constexpr auto json_shape(text::Tag<TaskHolder>) {
  return text::shape<TaskHolder>("TaskHolder", text::member("taskId", &TaskHolder::task_id),
                                 text::member("agentId", &TaskHolder::agent_id));
}

// Replaces the task's run with `run` whole (an absent value writes NULL;
// nothing of the previous run survives) and stamps `updated_at`.
[[nodiscard]] Status put_task_run(Store& store, const TaskRun& run, std::string_view now);

// Every stored run, latest `finished_at` first (text order), no limit.
[[nodiscard]] Result<std::vector<TaskRun>> task_runs(Store& store);

// Deletes the task's run; its holder stays. A task without one is no error.
[[nodiscard]] Status delete_task_run(Store& store, std::string_view task_id);

// Hands the task to `agent_id` (a held task changes hands), or with none
// takes it back, deleting the holder row. The run row stays either way.
[[nodiscard]] Status put_task_holder(Store& store, std::string_view task_id,
                                     std::optional<std::string_view> agent_id, std::string_view now);

// Every holder, in no promised order, no limit.
[[nodiscard]] Result<std::vector<TaskHolder>> task_holders(Store& store);

}  // namespace ovel::store
