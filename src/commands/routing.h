// The settings of model work ("Integrations › AI"): which route and model
// each kind of work takes, the default route and Claude model, how each paid
// provider is reached, its command-line tool, key and daily cap, and which
// routes can run now.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::routing {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::routing
