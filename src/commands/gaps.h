// The founder's open questions: listing and counting the open ones, the
// founder's answer (a fact of the founder memory) and dismissal, and raising
// new ones from the mail on request.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::gaps {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::gaps
