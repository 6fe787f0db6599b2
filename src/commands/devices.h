// The device commands: the founder's computers as the cloud knows them, the
// removal of another one, and what the cross-device sync last did.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::devices {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::devices
