// assess_run, wake_gate and relative_time: the task loop's questions about a
// finished run and the next wake, answered within the call (no state, no
// index).
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::assessment {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::assessment
