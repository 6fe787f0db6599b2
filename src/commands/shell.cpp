// Handlers of the five commands the shell answers itself.
#include "commands/shell.h"

#include <stdexcept>

#include "app/auth_state.h"
#include "auth/state.h"
#include "commands/model_catalogue.h"
#include "harness/control.h"
#include "keychain/keychain.h"

namespace ovel::commands::shell {
namespace {

struct CancelRun {
  static constexpr std::string_view kCommand = "cancel_run";
  std::string run_id;
  static constexpr auto kArgs = app::args(app::arg<"runId">(&CancelRun::run_id));
};

struct SteerRun {
  static constexpr std::string_view kCommand = "steer_run";
  std::string run_id;
  std::string text;
  static constexpr auto kArgs = app::args(app::arg<"runId">(&SteerRun::run_id), app::arg<"text">(&SteerRun::text));
};

struct ResolveApproval {
  static constexpr std::string_view kCommand = "resolve_approval";
  std::string run_id;
  std::string call_id;
  bool approved = false;
  static constexpr auto kArgs =
      app::args(app::arg<"runId">(&ResolveApproval::run_id), app::arg<"callId">(&ResolveApproval::call_id),
                app::arg<"approved">(&ResolveApproval::approved));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application& app) {
  Deps deps;
  deps.erase_secret = [](std::string_view service, std::string_view account) {
    return keychain::erase(service, account);
  };
  bind(dispatcher, app, std::move(deps));
}

void bind(app::Dispatcher& dispatcher, app::Application&, Deps deps) {
  if (!deps.erase_secret) throw std::invalid_argument("sign_out is bound without a keychain eraser");
  app::Area<"shell"> area(dispatcher);

  area.bind<"model_catalogue">([](app::Call&) { return app::answer(catalogue_json()); });

  // The run controls never wait: each is one lookup and one flag, list or
  // hand-over, so they answer at once on the control lane.
  area.bind<CancelRun>([](app::Call&, CancelRun& a) {
    if (auto run = harness::control::handle(a.run_id)) run->cancel();
    return app::answer(nullptr);
  });

  area.bind<SteerRun>([](app::Call&, SteerRun& a) {
    if (auto run = harness::control::handle(a.run_id)) run->steer(std::move(a.text));
    return app::answer(nullptr);
  });

  area.bind<ResolveApproval>([](app::Call&, ResolveApproval& a) {
    if (auto run = harness::control::handle(a.run_id)) run->resolve_approval(a.call_id, a.approved);
    return app::answer(nullptr);
  });

  area.bind<"sign_out">([erase = std::move(deps.erase_secret)](app::Call& call) {
    // The pending sign-in is cancelled even when the keychain then fails.
    auth::AuthState& state = call.auth();
    state.cancel();
    // A renewal under way stores its answer first, so the erase comes last
    // and no renewal brings the session back.
    auto held = state.hold_renewal(call.stop());
    if (!held) return app::answer_error(std::move(held.error()));
    return app::answer(erase(kTokenService, kTokenAccount));
  });
}

}  // namespace ovel::commands::shell
