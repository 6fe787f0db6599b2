// The founder's agents: the roster of one account, creating, changing,
// archiving and approving agents on this machine, and the sync of the
// definitions with the cloud. (The namespace is agent_roster: one named
// agents inside commands would hide the agents module from all of them.)
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::agent_roster {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::agent_roster
