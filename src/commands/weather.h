// The weather command: the weather where the founder is, for the window's
// backdrop and clock. Never fails: a lookup that goes wrong answers the
// neutral report.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::weather {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::weather
