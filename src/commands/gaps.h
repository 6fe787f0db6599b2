// The founder's open questions: raising new ones from the mail on request.
// (Listing, counting, answering and dismissing come with their own
// commands.)
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::gaps {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::gaps
