// The application builder: assembles the shell, the dispatcher and the
// managed state, runs the one-time set-up when the event loop is ready, and
// hands the main thread to the event loop for the life of the process.
#pragma once

#include <chrono>
#include <optional>

#include "app/application.h"
#include "app/assets.h"
#include "app/dispatch.h"

namespace ovel::app {

struct RunOptions {
  // The embedded front end this executable serves.
  const AssetSet& (*assets)() = nullptr;
  // WebDriver automation compiled in (test builds only).
  bool automation = false;
  // What a test build binds or subscribes beside the program's own; bound
  // last, its handlers replace the program's of the same names.
  void (*bind_extra)(Dispatcher&, Application&) = nullptr;
  // A shorter wait before the first round of background passes (test
  // builds only; none: the scheduler's own).
  std::optional<std::chrono::milliseconds> pass_start_delay;
};

// Ends the process: with status 0 once a second launch has handed over to
// the running instance, else when the event loop ends (or restarts it).
[[noreturn]] void run(int argc, char** argv, const RunOptions& options);

}  // namespace ovel::app
