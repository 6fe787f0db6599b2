// The one-time set-up, run on the main thread when the event loop is ready
// and before the page loads. It never fails: whatever goes wrong shows up
// later as the answer of the commands that need it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/application.h"

namespace ovel::app {

// The index file: the data folder joined with "index.sqlite3", or the
// working directory's when the platform names no data folder.
std::filesystem::path index_path(const Application& app);

void setup(Application& app);

// The long-lived background tasks, each given the application.
struct Background {
  // The launch catch-up of the hosted mailbox (sync::catch_up_at_launch).
  std::function<void(Application&)> catch_up;
  // The pass scheduler (scheduler::run).
  std::function<void(Application&)> scheduler;
  // The local-model bootstrap (localmodel::bootstrap), given the local model
  // server's address computed once per launch, when default_background runs.
  std::function<void(Application&)> model_bootstrap;
};

// The program's tasks. A start delay given here replaces the scheduler's
// (test builds only).
Background default_background(std::optional<std::chrono::milliseconds> scheduler_start_delay = std::nullopt);

// Spawns the three tasks in the order above and lets them run on unwatched
// (never joined or stopped), whether or not the index opened. Called once,
// right after setup.
void start_background(Application& app, const Background& background);

}  // namespace ovel::app
