// The program's command handlers: one bind call per area of commands, each
// binding the commands the table names it the owner of. An area adds its line
// here when it lands; a name left unbound answers as an unknown command does.
#include "main/bindings.h"

#include "commands/agents.h"
#include "commands/assessment.h"
#include "commands/chains.h"
#include "commands/chat.h"
#include "commands/chat_threads.h"
#include "commands/cloud.h"
#include "commands/devices.h"
#include "commands/diagnostics.h"
#include "commands/eras.h"
#include "commands/gaps.h"
#include "commands/index.h"
#include "commands/ledger.h"
#include "commands/mailboxes.h"
#include "commands/memory.h"
#include "commands/models.h"
#include "commands/integrations.h"
#include "commands/notifications.h"
#include "commands/owner.h"
#include "commands/passes.h"
#include "commands/personal.h"
#include "commands/prepared.h"
#include "commands/quests.h"
#include "commands/routing.h"
#include "commands/session.h"
#include "commands/reports.h"
#include "commands/shell.h"
#include "commands/task_runs.h"
#include "commands/updates.h"
#include "commands/weather.h"
#include "commands/workspace.h"

namespace ovel::app {

// Passes the same dispatcher and application to each command area in turn, on the main thread,
// before the shell and its event loop exist. run() has managed only AuthState by then; setup()
// registers the index later, once the loop is ready, so a bind call here cannot count on finding
// it and a handler has to look it up when it is called. Both references are to locals of run(),
// which ends the process without returning, so they stay valid for handlers that keep them.
void bind_commands(Dispatcher& dispatcher, Application& app) {
  commands::shell::bind(dispatcher, app);
  commands::index::bind(dispatcher, app);
  commands::ledger::bind(dispatcher, app);
  commands::owner::bind(dispatcher, app);
  commands::diagnostics::bind(dispatcher, app);
  commands::passes::bind(dispatcher, app);
  // In automation builds run() has already called this area's trust_for_automation().
  commands::mailboxes::bind(dispatcher, app);
  commands::workspace::bind(dispatcher, app);
  commands::eras::bind(dispatcher, app);
  commands::gaps::bind(dispatcher, app);
  commands::personal::bind(dispatcher, app);
  commands::prepared::bind(dispatcher, app);
  commands::memory::bind(dispatcher, app);
  commands::weather::bind(dispatcher, app);
  commands::notifications::bind(dispatcher, app);
  commands::integrations::bind(dispatcher, app);
  commands::chat::bind(dispatcher, app);
  commands::models::bind(dispatcher, app);
  commands::routing::bind(dispatcher, app);
  // The namespace differs from the header's name here, as it does for cloud_data and
  // quest_commands below.
  commands::agent_roster::bind(dispatcher, app);
  commands::task_runs::bind(dispatcher, app);
  commands::chains::bind(dispatcher, app);
  commands::chat_threads::bind(dispatcher, app);
  commands::session::bind(dispatcher, app);
  commands::cloud_data::bind(dispatcher, app);
  commands::devices::bind(dispatcher, app);
  commands::reports::bind(dispatcher, app);
  commands::updates::bind(dispatcher, app);
  commands::quest_commands::bind(dispatcher, app);
  // run() calls bind_extra, when given, after this last area; only then is the dispatcher built
  // with later_binding_replaces on.
  commands::assessment::bind(dispatcher, app);
}

}  // namespace ovel::app
