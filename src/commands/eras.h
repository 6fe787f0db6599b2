// The founder's phases of work and the conversation summaries, as the page
// asks for them: the phases of the mailbox, the conversations behind one, the
// phases in force at a moment, a ruling on one, and a summary run on demand
// that streams its progress.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::eras {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::eras
