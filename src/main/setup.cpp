// The one-time set-up: the index in the data folder, registered as managed
// state whether or not it opened, the debug log's and the AI settings' own
// connections to it, the data folder noted as one of the program's own, whose
// files may be opened with their applications, and the sign-in completion
// listening for the browser's return, and whose move each obligation is
// re-derived once on a worker; then the long-lived background tasks.
#include "main/setup.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "answers/notifications.h"
#include "app/auth_state.h"
#include "auth/completion.h"
#include "debuglog/log.h"
#include "ingest/activity.h"
#include "localmodel/mail_model.h"
#include "mcp/server.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "notify/log.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "platform/data_dir.h"
#include "platform/opener.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "rt/task.h"
#include "scheduler/frame.h"
#include "scheduler/loop.h"
#include "scheduler/seams.h"
#include "store/index.h"
#include "store/ledger/ball.h"
#include "store/mail/owner.h"
#include "store/settings.h"
#include "sync/pass.h"
#include "tools/table.h"
#include "websearch/websearch.h"

namespace ovel::app {
namespace {

// After a sign-in: the cross-device sync pass at once, through the pass
// frame; its outcome is not looked at.
void force_gensync(Application& app) { (void)scheduler::force(app, scheduler::Pass::gensync); }

// Each deep-link notification becomes one task that completes its URLs in
// order; the subscriber returns at once.
void listen_for_sign_ins(Application& app) {
  auto state = app.state().get<AuthState>(Injected::AuthState);
  if (!state) return;
  app.on_deep_link([&app, state](const std::vector<std::string>& urls) {
    auth::Completion completion{
        state,
        [&app](Json payload) { app.emit(auth::kSignedInEvent, std::move(payload)); },
        [&app] { force_gensync(app); },
    };
    auth::complete_sign_ins(urls, std::move(completion)).detach();
  });
}

// The founder's addresses may have changed while Ovel was closed (an alias,
// a mailbox, a sign-in), so the ball of every obligation is re-derived once
// at launch, on a worker of its own; a failure leaves the ledger as it was.
void rederive_ball(std::shared_ptr<store::Index> index) {
  rt::spawn([index = std::move(index)](std::stop_token stop) {
    auto store = index->store();
    if (!store) return;
    auto addresses = store::owner_emails(**store);
    if (!addresses) return;
    (void)store::recompute_ball_in_court(**store, noise::Owner(*addresses), stop);
  }).detach();
}

}  // namespace

std::filesystem::path index_path(const Application& app) {
  auto dir = app.data_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "index.sqlite3";
}

namespace {

// The local answers read the notification log through the index set-up
// opened; a closed index answers its sentence.
void install_notification_history(std::shared_ptr<store::Index> index) {
  answers::set_notification_history([index](std::size_t limit) -> Result<std::vector<answers::Logged>> {
    auto store = index->store();
    if (!store) return fail(store.error());
    auto rows = notify::history(**store, limit);
    if (!rows) return fail(rows.error());
    std::vector<answers::Logged> out;
    out.reserve(rows->size());
    for (notify::Logged& l : *rows)
      out.push_back(answers::Logged{std::move(l.at), std::move(l.kind), std::move(l.title), std::move(l.target),
                                    std::move(l.opened_at)});
    return out;
  });
}

// The model server addresses that have answered, when, and whether a
// program to start was found then (the ollama module's text): a server seen
// with its program stays installed while that program is there, one
// started by hand for a week, so that after a restart its silence is told
// as not answering rather than missing, and a server removed is missing
// again.
constexpr std::string_view kModelServersAnswered = "ollama.answered";

void install_model_server_memory(std::shared_ptr<store::Index> index) {
  ollama::remember_sightings({
      .load =
          [index] {
            auto store = index->store();
            if (!store) return std::string();
            auto kept = store::sync_get(**store, kModelServersAnswered);
            return kept && *kept ? std::move(**kept) : std::string();
          },
      .keep =
          [index](std::string_view text) {
            auto store = index->store();
            if (!store) return;
            (void)store::sync_set(**store, kModelServersAnswered, text);
          },
  });
}

// The command-line tools the founder chose by path, kept as settings, are
// what the tool locators use from launch on.
void apply_chosen_tools(store::Index& index) {
  auto store = index.store();
  if (!store) return;
  if (auto claude = store::sync_get(**store, providers::setting::kClaudeBin); claude && *claude)
    tools::set_claude_override(**claude);
  if (auto codex = store::sync_get(**store, providers::setting::kCodexBin); codex && *codex)
    codex::set_override(**codex);
}

}  // namespace

void setup(Application& app) {
  // The founder's data is the founder's alone, an older install's folder
  // included; a folder that cannot be made private is said, and the index
  // tries to open all the same.
  if (auto dir = app.data_dir()) {
    if (auto made = platform::make_private(*dir); !made) std::fprintf(stderr, "ovel: %s\n", made.error().c_str());
  }
  const std::filesystem::path path = index_path(app);
  // Registered whether or not the index opened, so that every command that
  // needs it can answer why it is missing.
  auto index = std::make_shared<store::Index>(store::Store::open(path));
  app.state().manage(Injected::Index, index);
  install_notification_history(index);
  install_model_server_memory(index);
  apply_chosen_tools(*index);
  rederive_ball(std::move(index));
  // A failure leaves the debug log off, silently.
  debuglog::attach(path);
  // The AI settings' own connection; a failure leaves it empty, silently.
  providers::attach(path);
  // The command-line model tools reach the assistant's tools through it.
  mcp::serve(app);
  // Without a data folder the index lives in the working folder, which is
  // not the program's own.
  if (auto dir = app.data_dir()) platform::note_own_folder(*dir);
  // The cloud sign-in ends with the browser handing its redirect back.
  listen_for_sign_ins(app);
  // The mail pass's steps show in the window's list of what Ovel is doing.
  ingest::set_activities(&ingest::registry_activities());
  // The agents are offered the web-search tool by the founder's stored key.
  tools::set_web_search_key_reader(&websearch::key);
}

Background default_background(std::optional<std::chrono::milliseconds> scheduler_start_delay) {
  Background b;
  b.catch_up = [](Application& app) { sync::catch_up_at_launch(app); };
  b.scheduler = [scheduler_start_delay](Application& app) {
    if (scheduler_start_delay) {
      scheduler::Seams s = *scheduler::seams();
      s.limits.start_delay = *scheduler_start_delay;
      scheduler::install(std::move(s));
    }
    scheduler::run(app);
  };
  // Starts an installed local server that is not running and fetches the
  // mail model when none is installed. The address is taken once per launch.
  b.model_bootstrap = [base = ollama_base()](Application&) { localmodel::bootstrap(base); };
  return b;
}

void start_background(Application& app, const Background& background) {
  for (const auto* task : {&background.catch_up, &background.scheduler, &background.model_bootstrap}) {
    if (!*task) continue;
    rt::spawn([&app, fn = *task](std::stop_token) { fn(app); }).detach();
  }
}

}  // namespace ovel::app
