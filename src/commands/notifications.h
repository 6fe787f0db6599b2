// The Settings page's controls for banners: the preferences, the history of
// banners sent, and a test banner.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::notifications {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::notifications
