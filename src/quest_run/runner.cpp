// The tick, the run task and what a run leaves behind (see runner.h).
#include "quest_run/runner.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "notify/send.h"
#include "providers/catalogue.h"
#include "providers/routing.h"
#include "quest_run/files.h"
#include "quest_run/sentences.h"
#include "quest_run/tool_run.h"
#include "quests/judge.h"
#include "quests/notice.h"
#include "quests/prompt.h"
#include "quests/state.h"
#include "rt/clock.h"
#include "rt/task.h"
#include "store/assistant/quests.h"
#include "store/index.h"
#include "text/json_record.h"
#include "text/time.h"
#include "usage/usage.h"

namespace ovel::quests {
namespace {

namespace fs = std::filesystem;
using providers::Provider;

// Held for a whole tick: its check of the live map and its start of a run
// are one step, so two ticks at once start at most one run.
std::mutex tick_mutex;

// Held as a bare count of milliseconds in an atomic, because ScopedRunLimit may swap it on one
// thread while a run task reads it on another. kRunLimit's 2400 seconds become 2400000. A run
// reads it once, just before its tool starts, so a later change leaves a run under way alone.
std::atomic<std::chrono::milliseconds::rep> run_limit_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit).count()};

// The run tasks under way, aborted ones included, for settle().
rt::DetachedGroup& running() {
  // Made on first use and never deleted, so a task that is still running while the program's
  // statics are destroyed does not find its group gone.
  static rt::DetachedGroup* group = new rt::DetachedGroup;
  return *group;
}

std::string now_text() { return text::iso_millis(rt::clock().now()); }

// The store is borrowed from the index. Null stands both for an index that was never injected and
// for one whose store does not open; tick and run_one check for it before anything else touches
// the store.
store::Store* open_store(app::Application& app) {
  auto index = app.state().get<store::Index>(app::Injected::Index);
  if (!index) return nullptr;
  auto opened = index->store();
  return opened ? *opened : nullptr;
}

// Asked by tick for its checks and again by run_one, so the run uses the route in force when its
// task begins.
bool uses_codex(store::Store& store) {
  return providers::action_route(store, providers::Action::quests) == model::Route::openai;
}

void emit_quest(app::Application& app, const std::string& id) { app.emit(kQuestEvent, text::Json(id)); }

// The run's collectors: all the text the tool streamed, and the last error.
class Collector {
 public:
  void on(const harness::StreamEvent& e) {
    if (const auto* token = std::get_if<harness::Token>(&e)) {
      // Tokens are joined in the order they arrive with nothing put between them, so the line
      // breaks judge looks for must come from the tool's own text.
      std::lock_guard lock(output_mu_);
      output_ += token->text;
    } else if (const auto* error = std::get_if<harness::Error>(&e)) {
      std::lock_guard lock(error_mu_);
      // A later error replaces an earlier one. An empty message gets a stock sentence, so the
      // failed run still has a reason to show.
      error_ = error->message.empty() ? std::string(cli::sentence::kClaudeFailed) : error->message;
    }
  }
  std::string output() const {
    std::lock_guard lock(output_mu_);
    return output_;
  }
  std::optional<std::string> error() const {
    std::lock_guard lock(error_mu_);
    return error_;
  }

 private:
  mutable std::mutex output_mu_;
  std::string output_;
  mutable std::mutex error_mu_;
  std::optional<std::string> error_;
};

// The task owns the quest, the guard and a copy of the stop source, since tick returns long before
// the run ends. Only `app` is held by reference and must outlive every run task. The token the
// group passes in is not used: a run is stopped through `abort` alone.
void start_task(app::Application& app, Quest quest, live::LiveGuard guard, std::stop_source abort) {
  running().spawn([&app, quest = std::move(quest), guard = std::move(guard), abort](std::stop_token) mutable {
    run_one(app, quest, std::move(guard), abort.get_token());
  });
}

}  // namespace

TickOutcome tick(app::Application& app) {
  std::lock_guard tick_lock(tick_mutex);
  // An aborted run leaves the live map at once, so this check can pass while the old task is still
  // ending its tool.
  if (!live::LIVE.empty()) return {std::string(sentence::kAlreadyRunning), true};
  store::Store* opened = open_store(app);
  if (opened == nullptr) return {std::string(sentence::kNoIndex), false};
  store::Store& store = *opened;

  // One reading serves both the search for due quests and the lease, so the lease counts from the
  // moment the quest was found due.
  const std::string now = now_text();
  auto due = store::quests_due(store, now, 1);
  if (!due) return {fmt::format(fmt::runtime(sentence::kCouldNotRead), due.error()), false};
  if (due->empty()) return {std::string(sentence::kNoneDue), true};
  Quest quest = std::move(due->front());

  const bool codex = uses_codex(store);
  const Provider provider = codex ? Provider::openai : Provider::claude;
  if (providers::flavour_in(&store, provider) == providers::Flavour::api) {
    return {fmt::format(fmt::runtime(sentence::kNeedsCli), codex ? "OpenAI" : "Claude"), false};
  }
  if (!(codex ? codex::bin() : tools::claude_bin())) {
    return {fmt::format(fmt::runtime(sentence::kNotInstalled), codex ? "Codex CLI" : "Claude CLI"), false};
  }
  if (auto go = usage::check_in(&store, provider); !go) {
    return {fmt::format(fmt::runtime(sentence::kCapped), go.error()), false};
  }
  // Taken after every check that can refuse, so a refusal leaves the quest unleased. The lease
  // outlasts the run limit by 2700 - 2400 = 300 seconds, which leaves time to end the tool and
  // record the run. A store failure here gives the same answer as a lost lease.
  auto leased = store::quest_lease(store, quest.id, now, later(now, kLease));
  if (!leased || !*leased) return {std::string(sentence::kTakenByAnother), true};

  // Copies of a stop source share one state: the map keeps a copy for LiveMap::abort, and the task
  // takes its token from another. The quest enters the map before its task starts, so an abort can
  // find it from the first moment.
  std::stop_source abort;
  auto guard = live::LIVE.enter(quest.id, abort);
  // Only ticks fill the map, and this one found it empty.
  if (!guard) return {std::string(sentence::kAlreadyRunning), true};
  // Id and title are copied out first because the quest itself is moved into the task two lines
  // below.
  const std::string id = quest.id;
  const std::string title = quest.title;
  start_task(app, std::move(quest), std::move(*guard), abort);
  emit_quest(app, id);
  return {fmt::format(fmt::runtime(sentence::kStarted), title), true};
}

void run_one(app::Application& app, const Quest& quest, live::LiveGuard guard, std::stop_token stop) {
  // Holds the quest in the live map until this function returns, so no tick starts another run
  // while this one is being recorded and announced, unless it was aborted.
  const live::LiveGuard held = std::move(guard);
  store::Store* store = open_store(app);
  if (store == nullptr) {
    emit_quest(app, quest.id);
    return;
  }
  const bool codex = uses_codex(*store);
  std::optional<std::string> model = providers::action_model(*store, providers::Action::quests);
  // Codex needs a model by name, so the default fills the gap; for Claude a missing model is
  // passed on as none.
  if (codex && !model) model = std::string(providers::kDefaultOpenAiModel);
  auto recorded = run_and_record(*store, app, quest, codex, model, stop);
  // An aborted run leaves nothing behind; the founder's stop has told the
  // window already.
  if (stop.stop_requested()) return;
  if (recorded && recorded->status != Status::running) tell(app, *recorded);
  emit_quest(app, quest.id);
}

std::optional<Quest> run_and_record(store::Store& store, app::Application&, const Quest& quest, bool codex,
                                    const std::optional<std::string>& model, std::stop_token stop) {
  const std::string started = now_text();
  // The wall clock gives the recorded start and end, while the length comes from the monotonic
  // clock, so setting the system time during a run does not distort it.
  const auto began = rt::clock().monotonic();
  Collector collector;
  const Events events = [&collector](const harness::StreamEvent& e) { collector.on(e); };
  const fs::path folder(quest.folder);

  Verdict verdict = Failed{};
  std::error_code ec;
  // With an error code given, a path that cannot be examined does not throw but counts as gone,
  // like one that is no folder.
  if (!fs::is_directory(folder, ec)) {
    verdict = Failed{fmt::format(fmt::runtime(sentence::kFolderGone), quest.folder)};
  } else {
    const std::vector<harness::ChatMessage> messages = {{"system", system_prompt(quest)}, {"user", prompt(quest)}};
    const std::chrono::milliseconds limit(run_limit_ms.load());
    const ToolRun ran = codex ? run_codex(folder, messages, model.value_or(std::string(providers::kDefaultOpenAiModel)),
                                          events, limit, stop)
                              : run_claude(folder, messages, model, events, limit, stop);
    // The token is asked as well, since the tool may finish by itself just as the abort arrives;
    // such a run is dropped too.
    if (ran.end == ToolRun::End::stopped || stop.stop_requested()) return std::nullopt;
    if (ran.end == ToolRun::End::timed_out) {
      verdict = Failed{fmt::format(fmt::runtime(sentence::kPassedLimit),
                                   duration_text(std::chrono::milliseconds(kRunLimit).count()))};
    } else if (ran.end == ToolRun::End::failed) {
      verdict = Failed{ran.error};
    } else if (auto error = collector.error()) {
      // A streamed error outranks the text: a run that wrote a full handover and then reported an
      // error is failed, and judge is not called.
      verdict = Failed{std::move(*error)};
    } else {
      verdict = judge(collector.output());
    }
  }
  const std::string finished = now_text();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - began).count();
  const std::string output = collector.output();
  // Must come before the record below, which moves the verdict away.
  std::string summary = excerpt(output, verdict);
  // `runs` counts the runs before this one, so a quest with 2 gets 3.md. The log also covers
  // failed runs, with whatever text arrived before the failure.
  write_run_log(folder, quest.runs + 1, started, verdict, output);
  // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
  // unsigned number.
  auto recorded = store::quest_record_run(store, quest.id,
                                          store::FinishedRun{.started_at = started,
                                                             .finished_at = finished,
                                                             .ms = static_cast<std::uint64_t>(std::max<long>(ms, 0)),
                                                             .verdict = std::move(verdict),
                                                             .excerpt = std::move(summary)});
  if (!recorded) return std::nullopt;
  return std::move(*recorded);
}

void write_run_log(const fs::path& folder, std::uint32_t n, std::string_view started, const Verdict& verdict,
                   std::string_view output) {
  const auto* failed = std::get_if<Failed>(&verdict);
  const std::string failure = failed ? fmt::format(fmt::runtime(sentence::kRunLogFailed), failed->reason) : "";
  // The tool's text goes in as an argument, not as part of the format, so braces in it stay as
  // written. For a run that did not fail, the failure slot is empty and the text follows the
  // outcome directly.
  const std::string text =
      fmt::format(fmt::runtime(sentence::kRunLog), n, started, outcome_text(verdict), failure, output);
  (void)write_inside(folder, {".ovel", "runs"}, fmt::format("{}.md", n), text);
}

void tell(app::Application& app, const Quest& quest) {
  auto notice = notice_for(quest);
  if (!notice) return;
  // The windows are told first; the result of the send below is dropped, so a failure there
  // changes nothing for the run.
  app.emit(kNoticeEvent, text::to_json(*notice));
  (void)notify::send(app, notify::Notice{.title = notice->title,
                                         .body = notice->body,
                                         .target = notice->target,
                                         .why = notice->why,
                                         .kind = notice->kind,
                                         .urgent = notice->urgent});
}

// Asks the group and not the live map, which an aborted run has already left while its task still
// winds down.
bool settle(std::chrono::milliseconds limit) { return running().ended_within(limit); }

// The exchange sets the new limit and fetches the old one in a single step. Nested limits come
// undone in reverse order, each putting back the one it found.
ScopedRunLimit::ScopedRunLimit(std::chrono::milliseconds limit)
    : previous_(std::chrono::milliseconds(run_limit_ms.exchange(limit.count()))) {}

ScopedRunLimit::~ScopedRunLimit() { run_limit_ms.store(previous_.count()); }

}  // namespace ovel::quests
