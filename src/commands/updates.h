// The self-update commands: whether a newer version is on offer, its
// installation with progress, and the restart into it.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::updates {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::updates
