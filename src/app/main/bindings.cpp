// The program's command handlers, bound subsystem by subsystem.
#include "app/main/bindings.h"

#include "app/auth_state.h"
#include "commands/shell_commands.h"

namespace ovel::app {

void bind_commands(Dispatcher& dispatcher, Application&) {
  commands::ShellCommandDeps deps;
  deps.cancel_pending_sign_in = [](Call& call) {
    if (auto auth = call.state<AuthState>(Injected::AuthState)) auth->cancel();
  };
  // No secret store is wired yet, so no cloud tokens can have been kept:
  // there is nothing to erase.
  deps.erase_secret = nullptr;
  commands::bind_shell_commands(dispatcher, std::move(deps));
}

}  // namespace ovel::app
