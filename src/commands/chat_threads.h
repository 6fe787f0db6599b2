// The founder's conversations with an agent, kept on this machine: the
// threads with one agent, a thread's turns, saving a whole transcript and
// deleting a thread.
#pragma once

#include "app/dispatch.h"

namespace ovel::commands::chat_threads {

void bind(app::Dispatcher& dispatcher, app::Application& app);

}  // namespace ovel::commands::chat_threads
