// Handlers of task_runs, task_run_save, task_run_discard, task_holders and
// task_delegate: one store call each, a write stamped with the current
// instant. The texts of a run are the front end's own and kept as given.
#include "commands/task_runs.h"

#include <string>

#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "store/assistant/task_runs.h"

template <>
struct ovel::app::ArgRead<ovel::store::TaskRun>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::store::TaskRun>> {};

namespace ovel::commands::task_runs {
namespace {

using app::Call;

struct TaskRunSave {
  static constexpr std::string_view kCommand = "task_run_save";
  store::TaskRun run;
  static constexpr auto kArgs = app::args(app::arg<"run">(&TaskRunSave::run));
};

struct TaskRunDiscard {
  static constexpr std::string_view kCommand = "task_run_discard";
  std::string task_id;
  static constexpr auto kArgs = app::args(app::arg<"taskId">(&TaskRunDiscard::task_id));
};

// A missing or null agent takes the task back; any text, "" included,
// hands it to that agent.
struct TaskDelegate {
  static constexpr std::string_view kCommand = "task_delegate";
  std::string task_id;
  std::optional<std::string> agent_id;
  static constexpr auto kArgs =
      app::args(app::arg<"taskId">(&TaskDelegate::task_id), app::arg<"agentId">(&TaskDelegate::agent_id));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/task_runs"> area(dispatcher);

  area.bind<"task_runs">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::task_runs(s)); });
  });
  area.bind<TaskRunSave>([](Call& call, TaskRunSave& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::put_task_run(s, a.run, store::now_iso())); });
  });
  area.bind<TaskRunDiscard>([](Call& call, TaskRunDiscard& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::delete_task_run(s, a.task_id)); });
  });
  area.bind<"task_holders">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::task_holders(s)); });
  });
  area.bind<TaskDelegate>([](Call& call, TaskDelegate& a) {
    return on_index(call, [&](store::Store& s) {
      const std::optional<std::string_view> agent =
          a.agent_id ? std::optional<std::string_view>(*a.agent_id) : std::nullopt;
      return app::answer(store::put_task_holder(s, a.task_id, agent, store::now_iso()));
    });
  });
}

}  // namespace ovel::commands::task_runs
