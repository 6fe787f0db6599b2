// Where every area's UI command handlers are bound to the dispatcher: a list
// of the areas' bind calls (src/commands/<area>.cpp). A name left unbound
// answers as an unknown command does.
#pragma once

#include "app/application.h"
#include "app/dispatch.h"

namespace ovel::app {

void bind_commands(Dispatcher& dispatcher, Application& app);

}  // namespace ovel::app
