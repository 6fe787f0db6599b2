// The founder's own addresses (the signed-in ones, the connected mailboxes'
// and the declared aliases), adding and removing aliases with the
// re-derivation of whose move every obligation is, and forgetting mail from
// the index by scope.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::owner {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::owner
