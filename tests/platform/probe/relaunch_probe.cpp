// A small program that updates itself and restarts into the new version the
// way the application does: version 1 writes its start to the marker file,
// installs the update the server at argv[2] offers over its own executable,
// asks for the relaunch from another thread (as a command would), ends its
// "main loop" and restarts; version 2 writes its start and exits.
//   relaunch_probe MARKER ORIGIN PUBKEY
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/application.h"
#include "hosts/updates.h"
#include "platform/executable.h"
#include "platform/update.h"
#include "app/relaunch.h"
#include "updater/updater.h"

namespace {

struct NoPage : ovel::app::Outbox {
  void post(ovel::app::Json) override {}
};

}  // namespace

int main(int argc, char** argv) {
  using namespace ovel;
  platform::note_executable();
  if (argc != 4) return 64;
  {
    std::ofstream marker(argv[1], std::ios::app);
    marker << OVEL_PROBE_VERSION << ' ' << ::getpid();
    for (int i = 0; i < argc; ++i) marker << ' ' << argv[i];
    marker << '\n';
  }
  if (OVEL_PROBE_VERSION == 2) return 0;

  platform::Updater facility({.endpoint = std::string(argv[2]) + std::string(hosts::kUpdatePath),
                              .pubkey = argv[3],
                              .target = platform::executable_path(),
                              .version = "0.22.0",
                              .allow_loopback = true});
  if (auto done = updater::install(facility, [](const updater::Progress&) {}); !done) {
    std::fprintf(stderr, "install: %s\n", done.error().c_str());
    return 3;
  }

  std::mutex mu;
  std::condition_variable cv;
  bool quit = false;
  app::Application app(std::make_shared<NoPage>(), app::Application::Hooks{.restart = [&] {
                                                      std::lock_guard lock(mu);
                                                      quit = true;
                                                      cv.notify_all();
                                                    }});
  std::thread asker([&] { app::update_relaunch(app); });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return quit; });
  }
  asker.join();
  auto restarted = platform::relaunch(argv);
  std::fprintf(stderr, "relaunch: %s\n", restarted.error().c_str());
  return 4;
}
