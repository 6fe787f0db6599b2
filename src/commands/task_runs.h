// What follows a cloud task a local agent works on: its latest run and the
// agent that holds it, kept on this machine for the front end.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::task_runs {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::task_runs
