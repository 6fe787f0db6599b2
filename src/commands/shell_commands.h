// The five commands the dispatcher answers itself: sign_out, cancel_run,
// steer_run, resolve_approval and model_catalogue.
#pragma once

#include <functional>
#include <string_view>

#include "app/dispatch.h"
#include "commands/run_registry.h"
#include "text/result.h"

namespace ovel::commands {

// Where the stored cloud tokens live in the keychain.
inline constexpr std::string_view kTokenService = "app.ovel.desktop";
inline constexpr std::string_view kTokenAccount = "ovel-tokens";

struct ShellCommandDeps {
  RunRegistry* runs = &run_registry();
  // Cancels any pending cloud sign-in held in the call's AuthState.
  std::function<void(app::Call&)> cancel_pending_sign_in;
  // Deletes a keychain entry (an absent one is no error); a failure is the
  // keychain's sentence.
  std::function<Status(std::string_view service, std::string_view account)> erase_secret;
};

void bind_shell_commands(app::Dispatcher& dispatcher, ShellCommandDeps deps);

}  // namespace ovel::commands
