// The local model server as the window sees it: the models it holds, its
// status with any one-click installation under way, and starting that
// installation.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::models {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::models
