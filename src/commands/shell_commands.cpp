// Handlers of the five commands the dispatcher answers itself.
#include "commands/shell_commands.h"

#include "commands/model_catalogue.h"

namespace ovel::commands {

// Puts each handler into the dispatcher under its command name. The three run commands look a run
// up by its id and act on it if found, while sign_out works only through the hooks in deps.
void bind_shell_commands(app::Dispatcher& dispatcher, ShellCommandDeps deps) {
  // Copied out because deps is moved into the sign_out handler below. The run handlers hold this
  // bare pointer, so the registry must outlive them.
  RunRegistry* runs = deps.runs;

  dispatcher.bind("model_catalogue", [](app::Call&) { return app::answer(catalogue_json()); });

  dispatcher.bind("cancel_run", [runs](app::Call& call) {
    // An id that finds no run still answers null, exactly as a cancelled one does.
    if (auto run = runs->find(*call.text("runId"))) run->cancel();
    return app::answer(nullptr);
  });

  dispatcher.bind("steer_run", [runs](app::Call& call) {
    if (auto run = runs->find(*call.text("runId"))) run->steer(*call.text("text"));
    return app::answer(nullptr);
  });

  dispatcher.bind("resolve_approval", [runs](app::Call& call) {
    if (auto run = runs->find(*call.text("runId"))) run->resolve_approval(*call.text("callId"), *call.boolean("approved"));
    return app::answer(nullptr);
  });

  dispatcher.bind("sign_out", [deps = std::move(deps)](app::Call& call) {
    // The pending sign-in is cancelled even when the keychain then fails.
    if (deps.cancel_pending_sign_in) deps.cancel_pending_sign_in(call);
    if (!deps.erase_secret) return app::answer(nullptr);
    return app::answer(deps.erase_secret(kTokenService, kTokenAccount));
  });
}

}  // namespace ovel::commands
