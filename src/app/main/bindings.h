// Where every subsystem's UI command handlers are bound to the dispatcher.
// A subsystem adds its one bind call here when it lands; a name left
// unbound answers as an unknown command does.
#pragma once

#include "app/application.h"
#include "app/dispatch.h"

namespace ovel::app {

void bind_commands(Dispatcher& dispatcher, Application& app);

}  // namespace ovel::app
