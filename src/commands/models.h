// The local model server as the window sees it: the models it holds, its
// status with any one-click installation under way, and starting that
// installation.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::models {

void bind(app::Dispatcher& dispatcher, app::Application& app);

// Test builds only: the server's download comes from the address and digest
// in OVEL_AUTOMATION_OLLAMA_SOURCE ("URL SHA256"), an address on this
// machine, for as long as the program runs. Anything else is said on
// standard error and changes nothing.
void download_for_automation();

}  // namespace ovel::commands::models
