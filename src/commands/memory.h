// The founder memory as the page asks for it: the facts that stand, one fact
// with the rulings behind it, and forgetting one.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::memory {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::memory
