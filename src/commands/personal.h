// How the founder wants to be spoken to: reading and saving the record,
// each answered with the block a chat turn will carry.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::personal {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::personal
