// The task chains the front end runs agents on: each chain's throttle state
// and lease, and the context its next run continues from.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::chains {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::chains
