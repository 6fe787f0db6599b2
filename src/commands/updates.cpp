// Handlers of update_standing, update_install and update_relaunch over the
// self-update facility installed at start-up (updater::facility).
#include "commands/updates.h"

#include "hosts/version.h"
#include "hosts/hosts.h"
#include "app/relaunch.h"
#include "updater/updater.h"

namespace ovel::commands::updates {
namespace {

struct UpdateInstall {
  static constexpr std::string_view kCommand = "update_install";
  app::Channel progress;
  static constexpr auto kArgs = app::args(app::arg<"progress">(&UpdateInstall::progress));
};

// Stands in when no facility was installed: every check fails to build.
class NoFacility final : public updater::Facility {
 public:
  Result<std::unique_ptr<updater::Checker>> checker(std::chrono::milliseconds) override {
    return fail("this build has no self-update facility");
  }
};

std::shared_ptr<updater::Facility> facility() {
  if (auto f = updater::facility()) return f;
  return std::make_shared<NoFacility>();
}

}  // namespace

void bind(app::Dispatcher& d, app::Application&) {
  app::Area<"commands/updates"> area(d);

  area.bind<"update_standing">([](app::Call&) {
    auto f = facility();
    return app::answer(updater::to_json_value(updater::standing(*f, hosts::local_only(), hosts::kVersion)));
  });
  area.bind<UpdateInstall>([](app::Call&, UpdateInstall& a) {
    auto f = facility();
    return app::answer(updater::install(*f, [&](const updater::Progress& p) { a.progress.send(updater::to_json_value(p)); }));
  });
  // The window goes with the event loop; the answer may not reach it.
  area.bind<"update_relaunch">([](app::Call& call) {
    app::update_relaunch(call.app());
    return app::answer(nullptr);
  });
}

}  // namespace ovel::commands::updates
