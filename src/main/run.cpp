// The application builder: context, managed state, dispatcher, bridge and
// shell, put together in that order on the main thread.
#include "main/run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/application.h"
#include "app/auth_state.h"
#include "app/bridge.h"
#include "app/config.h"
#include "app/deep_links.h"
#include "app/dispatch.h"
#include "main/bindings.h"
#include "main/setup.h"
#include "commands/mailboxes.h"
#include "commands/models.h"
#include "hosts/version.h"
#include "hosts/hosts.h"
#include "hosts/updates.h"
#include "platform/data_dir.h"
#include "platform/executable.h"
#include "platform/update.h"
#include "platform/webview_shell.h"
#include "rt/signals.h"
#include "text/json.h"
#include "updater/updater.h"

namespace ovel::app {
namespace {

constexpr std::chrono::seconds kShutdownGrace{2};

// Answers, channel messages and events to the page, ASCII-escaped so that
// nothing the page evaluates depends on the script's encoding.
class ShellOutbox : public Outbox {
 public:
  explicit ShellOutbox(std::atomic<platform::WebviewShell*>& shell) : shell_(shell) {}
  void post(Json message) override {
    if (auto* shell = shell_.load()) shell->post_to_page(text::dump_json(message, /*ascii=*/true));
  }

 private:
  std::atomic<platform::WebviewShell*>& shell_;
};

// The self-update facility: the configuration's manifest address and key,
// or a loopback update server a test names, replacing the executable this
// process started from.
void install_update_facility(const Config& config) {
  platform::UpdaterSettings s;
  auto local = hosts::update_endpoint_override();
  s.endpoint = local ? *local : (config.update_endpoints.empty() ? std::string() : config.update_endpoints.front());
  s.allow_loopback = local.has_value();
  s.pubkey = config.update_pubkey;
  s.target = platform::executable_path();
  s.version = std::string(hosts::kVersion);
  updater::set_facility(std::make_shared<platform::Updater>(std::move(s)));
}

}  // namespace

void run(int argc, char** argv, const RunOptions& options) {
  // Only a test build may be pointed at loopback stand-ins for the cloud,
  // Microsoft, the vendors, the web services and the update server; this
  // comes before anything asks where those live.
  if (options.automation) hosts::allow_environment_overrides();
  // Before anything can replace the file: a restart runs what lies at this
  // path then, the installed version.
  platform::note_executable();
  rt::ignore_sigpipe();
  Context context = build_context_on_thread([&] { return build_context(options.assets()); });
  const Config& config = context.config;
  install_update_facility(config);

  // The shell and the bridge are made below; the callbacks that reach them
  // run only once the event loop does.
  std::atomic<platform::WebviewShell*> shell_ptr{nullptr};
  bool restart_wanted = false;

  auto outbox = std::make_shared<ShellOutbox>(shell_ptr);
  Application app(outbox, Application::Hooks{
                              [id = config.identifier] { return platform::data_dir(id); },
                              [&] {
                                restart_wanted = true;
                                if (auto* shell = shell_ptr.load()) shell->quit();
                              },
                              [&shell_ptr] {
                                auto* shell = shell_ptr.load();
                                return shell != nullptr && shell->has_window();
                              },
                              [&shell_ptr] {
                                if (auto* shell = shell_ptr.load()) shell->present_soon();
                              },
                          });
  app.state().manage(Injected::AuthState, std::make_shared<AuthState>());

  Dispatcher dispatcher(
      Dispatcher::Options{.app = &app, .outbox = outbox, .later_binding_replaces = options.bind_extra != nullptr});
  // Test builds may trust a loopback mail server's CA (an environment variable).
  if (options.automation) {
    commands::mailboxes::trust_for_automation();
    commands::models::download_for_automation();
  }
  bind_commands(dispatcher, app);
  // A test build's stand-ins come last and answer in place of the
  // program's own handlers of the same names.
  if (options.bind_extra) options.bind_extra(dispatcher, app);
  std::unique_ptr<Bridge> bridge;  // made once the shell exists

  platform::ShellSpec spec;
  const WindowConfig& w = config.windows.front();
  spec.application_id = config.identifier;
  spec.scheme = std::string(kPageScheme);
  spec.start_url = std::string(kPageOrigin) + "/" + w.url;
  spec.title = w.title;
  spec.width = w.width;
  spec.height = w.height;
  spec.min_width = w.min_width;
  spec.min_height = w.min_height;
  spec.background_rgba = (std::uint32_t{w.background[0]} << 24) | (std::uint32_t{w.background[1]} << 16) |
                         (std::uint32_t{w.background[2]} << 8) | w.background[3];
  spec.icon_size = context.icon_size;
  spec.icon_rgba = context.icon_rgba;
  auto dir = app.data_dir();
  spec.web_data_dir = dir ? *dir : std::filesystem::path(".");
  spec.automation = options.automation;

  const AssetSet* assets = context.assets;
  const std::string policy = config.content_security_policy;
  spec.serve = [assets, policy](std::string_view path) -> std::optional<platform::SchemeResponse> {
    auto r = serve_asset(*assets, path, policy);
    if (!r) return std::nullopt;
    platform::SchemeResponse out{r->mime, std::move(r->body), {}};
    if (r->content_security_policy) out.headers.emplace_back("Content-Security-Policy", *r->content_security_policy);
    out.headers.emplace_back("X-Content-Type-Options", "nosniff");
    return out;
  };
  // Called on the main thread, where set-up runs too and the page's messages
  // are answered only after it, so no command can arrive before the index is
  // registered.
  spec.on_message = [&bridge](std::string_view m) { bridge->receive(m); };
  spec.on_page_start = [&bridge] { bridge->page_reset(); };
  spec.on_ready = [&app, &options] {
    setup(app);
    start_background(app, default_background(options.pass_start_delay));
  };
  spec.on_second_launch = [&shell_ptr](std::vector<std::string>, std::string) { shell_ptr.load()->present(); };
  spec.on_deep_links = [&app](std::string_view payload) {
    if (auto urls = deep_link_urls(payload)) app.deliver_deep_links(*urls);
  };

  platform::WebviewShell shell(std::move(spec));
  shell_ptr = &shell;
  bridge = std::make_unique<Bridge>(app, dispatcher, [&shell](std::string_view op, const Json& args,
                                                             std::function<void(Answer)> reply) {
    return shell.shell_operation(op, args, [reply = std::move(reply)](bool ok, Json value) {
      reply(ok ? Answer(std::move(value)) : Answer(std::unexpected(std::move(value))));
    });
  });

  int status = shell.run(argc, argv);
  shell_ptr = nullptr;
  // Calls still under way are told to stop and given a moment to, so that
  // their transfers, child processes and transactions end cleanly before the
  // process does.
  dispatcher.shutdown();
  (void)dispatcher.wait_idle(kShutdownGrace);
  if (restart_wanted) {
    // The new process must be able to take the single-instance name at once.
    shell.release_instance();
    std::fflush(nullptr);
    auto restarted = platform::relaunch(argv);
    std::fprintf(stderr, "ovel: could not restart: %s\n", restarted.error().c_str());
  }
  // Nothing is torn down: whatever is still under way past the grace ends
  // with the process, without the state it uses being destroyed under it.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace ovel::app
