// The one-time set-up: the index in the data folder, registered as managed
// state whether or not it opened, the debug log's and the AI settings' own
// connections to it, and the data folder noted as one of the program's own,
// whose files may be opened with their applications; then the long-lived
// background tasks.
#include "app/main/setup.h"

#include <memory>

#include "debuglog/log.h"
#include "platform/opener.h"
#include "providers/routing.h"
#include "rt/task.h"
#include "scheduler/loop.h"
#include "scheduler/seams.h"
#include "store/index.h"

namespace ovel::app {

std::filesystem::path index_path(const Application& app) {
  auto dir = app.data_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "index.sqlite3";
}

void setup(Application& app) {
  const std::filesystem::path path = index_path(app);
  // Registered whether or not the index opened, so that every command that
  // needs it can answer why it is missing.
  app.state().manage(Injected::Index, std::make_shared<store::Index>(store::Store::open(path)));
  // A failure leaves the debug log off, silently.
  debuglog::attach(path);
  // The AI settings' own connection; a failure leaves it empty, silently.
  providers::attach(path);
  // Without a data folder the index lives in the working folder, which is
  // not the program's own.
  if (auto dir = app.data_dir()) platform::note_own_folder(*dir);
}

Background default_background(std::optional<std::chrono::milliseconds> scheduler_start_delay) {
  Background b;
  b.catch_up = [](Application&) {};
  b.scheduler = [scheduler_start_delay](Application& app) {
    if (scheduler_start_delay) {
      scheduler::Seams s = *scheduler::seams();
      s.limits.start_delay = *scheduler_start_delay;
      scheduler::install(std::move(s));
    }
    scheduler::run(app);
  };
  b.model_bootstrap = [](Application&) {};
  return b;
}

void start_background(Application& app, const Background& background) {
  for (const auto* task : {&background.catch_up, &background.scheduler, &background.model_bootstrap}) {
    if (!*task) continue;
    rt::spawn([&app, fn = *task](std::stop_token) { fn(app); }).detach();
  }
}

}  // namespace ovel::app
