// The background passes as the status view and the founder see them: the
// status row of every pass, and running one pass at once.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::passes {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::passes
