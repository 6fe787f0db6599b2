// The diagnostics the founder sends to the maker: a problem report, and
// where telemetry goes and how much of it waits.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::reports {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::reports
