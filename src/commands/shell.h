// The five commands the shell answers itself: sign_out, cancel_run,
// steer_run, resolve_approval and model_catalogue.
#pragma once

#include <functional>
#include <string_view>

#include "app/dispatch.h"
#include "auth/tokens.h"
#include "text/result.h"

namespace ovel::commands::shell {

// Where the stored cloud tokens live in the keychain.
inline constexpr std::string_view kTokenService = auth::kTokenService;
inline constexpr std::string_view kTokenAccount = auth::kTokenAccount;

// What the handlers reach beyond their call.
struct Deps {
  // Deletes a keychain entry (an absent one is no error); a failure is the
  // keychain's sentence. Required: sign_out must never answer success while
  // the session stays stored.
  std::function<Status(std::string_view service, std::string_view account)> erase_secret;
};

// The program's: keychain::erase. The run controls reach the process's run
// registry (harness/control.h).
void bind(app::Dispatcher& dispatcher, app::Application& app);
// Throws std::invalid_argument, binding nothing, when deps has no eraser.
void bind(app::Dispatcher& dispatcher, app::Application& app, Deps deps);

}  // namespace ovel::commands::shell
