// The scheduler loop (see loop.h).
#include "scheduler/loop.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "app/command_table.h"
#include "budget/admit.h"
#include "budget/vocabulary.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "rt/clock.h"
#include "scheduler/frame.h"
#include "scheduler/retry.h"
#include "scheduler/sentences.h"
#include "store/index.h"
#include "store/maintenance/housekeeping.h"
#include "store/settings.h"
#include "telemetry/classify.h"
#include "telemetry/run.h"

namespace ovel::scheduler {
namespace {

using std::chrono::seconds;

constexpr seconds kMoreSpacing{30};
constexpr seconds kMailWithBodies{120};
constexpr std::int64_t kBriefFrom = 6 * 3600;  // 06:00:00 local, in seconds after midnight

store::Store* open_store(app::Application& app) {
  auto index = app.state().get<store::Index>(app::Injected::Index);
  if (!index) return nullptr;
  auto store = index->store();
  return store ? *store : nullptr;
}


// One visit of the round; answers whether a budgeted pass ran.
bool visit(app::Application& app, Pass pass, const Seams& s) {
  if (!s.bodies[index_of(pass)]) return false;
  if (info(pass).needs_window && !app.window_open()) return false;
  store::Store* store = open_store(app);
  if (!store) return false;
  // A due test that fails or throws skips the pass for this round only.
  try {
    if (pass == Pass::brief) {
      const text::LocalTime now = text::to_local(rt::clock().now(), rt::clock().zone());
      if (!brief_due(s.brief_due(*store, now), now)) return false;
    } else {
      auto is_due = due(*store, pass, s);
      if (!is_due || !*is_due) return false;
    }
  } catch (...) {
    return false;
  }
  const Admission admitted = s.admit(app, pass);
  if (!admitted.run) return false;
  const PassOutcome outcome = perform(app, pass, RunContext{admitted.bite});
  const budget::Kind kind = budget::kind_of(key(pass));
  if (!budget::budgeted(kind)) return false;
  s.finished(pass, kind == budget::Kind::queue, outcome);
  return true;
}

// Between rounds the program holds what its caches need, not what the
// round's reads filled them with: the index's page caches are emptied (they
// fill again from the system's file cache as the next reads need them), and
// the allocator hands its free pages back to the system. glibc keeps the
// heap a thread freed in that thread's arena, and the passes run on many
// threads, so without the trim a round over a large index leaves tens of
// megabytes resident that nothing uses.
void rest(app::Application& app, std::stop_token stop) {
  if (store::Store* store = open_store(app)) (void)store->release_memory(std::move(stop));
  ::malloc_trim(0);
}

}  // namespace

bool bodies_queued(store::Store& store) {
  auto reader = store.read();
  if (!reader) return false;
  // Asked per connected mailbox, so that each looks only at its own unfetched
  // mail (by account and fetch time) rather than every message waiting for a
  // body, hosted mail included, being checked against the mailboxes.
  auto any = reader->conn().scalar<std::int64_t>(
      "SELECT EXISTS (SELECT 1 FROM mail_accounts a WHERE EXISTS (SELECT 1 FROM messages m "
      "WHERE m.account = a.id AND m.detail_fetched_at IS NULL AND m.body IS NULL))");
  return any && *any && **any != 0;
}

Result<bool> due(store::Store& store, Pass pass, const Seams& s) {
  auto at = store::sync_get(store, pass_setting(pass, "at"));
  if (!at) return fail(std::move(at.error()));
  if (!*at) return true;
  const auto last = text::parse_rfc3339(**at);
  if (!last) return true;
  // What the last run found is not the state of the mail any more, or the
  // model server it failed on answers again: run again now, in this round's
  // order and under its admission.
  if (overtaken(store, pass) || model_back(store, pass)) return true;
  const std::int64_t elapsed = std::chrono::duration_cast<seconds>(rt::clock().now() - *last).count();

  seconds spacing = info(pass).interval;
  if (auto more = store::pass_wants_another(store, key(pass)); more && *more) {
    spacing = kMoreSpacing;
  } else if (pass == Pass::mail && !s.power().on_battery() && bodies_queued(store)) {
    spacing = kMailWithBodies;
  } else if (behind(store, pass) && retry_soon(store, pass)) {
    // Its runs over the present mail failed in a way that can pass: it has
    // not read that mail yet, and is tried again soon (retry.h).
    spacing = std::min<seconds>(spacing, kRetryAfterFailure);
  }
  return elapsed >= spacing.count();
}

namespace {

std::int64_t of_day(const text::LocalTime& t) { return std::int64_t{t.hour} * 3600 + t.minute * 60 + t.second; }

// Whether a failed brief still waits: until its wait (retry.h) has passed
// since the failed run, unless the model server it failed on answers again.
// A failure whose time cannot be read holds nothing back; one in the future
// (a clock moved back) does.
bool failure_holds(const BriefDue& state) {
  return state.last_failed && !state.model_back && state.minutes_since &&
         *state.minutes_since < brief_wait_minutes(state.same_failures);
}

}  // namespace

bool brief_due(const BriefDue& state, const text::LocalTime& now) {
  if (of_day(now) < kBriefFrom) return false;
  const bool current = state.current && !state.overtaken;
  if (current || state.settled_today || state.mail_wants_more || state.retry_later) return false;
  // On the day new mail came in, the brief over it waits for triage to
  // read the conversations the brief tells of.
  if (state.overtaken && state.awaits_triage) return false;
  return !failure_holds(state);
}

std::string next_run(store::Store& store, Pass pass) {
  const std::shared_ptr<const Seams> s = seams();
  const text::Instant now = rt::clock().now();
  if (pass == Pass::brief) {
    const text::LocalTime local = text::to_local(now, rt::clock().zone());
    const BriefDue state = s->brief_due(store, local);
    if (of_day(local) < kBriefFrom) return std::string(sentence::kBriefAfterSix);
    if (state.retry_later) return std::string(sentence::kBriefElsewhere);
    if (state.settled_today) return std::string(sentence::kBriefWrittenElsewhere);
    if (state.current && !state.overtaken) return std::string(sentence::kBriefWrittenToday);
    if (state.mail_wants_more) return std::string(sentence::kBriefAfterMail);
    if (state.overtaken && state.awaits_triage) return std::string(sentence::kBriefAfterTriage);
    if (failure_holds(state))
      return fmt::format(fmt::runtime(sentence::kBriefAfterFailure), brief_wait_minutes(state.same_failures));
  }
  // As admission would answer now (the brief counts only on the local model).
  const bool budgeted = pass != Pass::brief ||
                        providers::action_route(store, providers::Action::brief) == model::Route::local;
  if (budgeted) {
    if (auto why = budget::holds(store, key(pass), s->power(), now)) {
      switch (*why) {
        case budget::State::paused: return std::string(sentence::kWaitsPaused);
        case budget::State::low_battery: return std::string(sentence::kWaitsLowBattery);
        case budget::State::battery_waits: return std::string(sentence::kWaitsPluggedIn);
        default: return std::string(sentence::kWaitsResting);
      }
    }
  }
  return std::string(model_back(store, pass) && !overtaken(store, pass) ? sentence::kRunsSoonModelBack
                                                                       : sentence::kRunsSoonOverMail);
}

void housekeep(app::Application& app) {
  store::Store* store = open_store(app);
  if (!store) return;
  if (auto kept = store::housekeep(*store); !kept)
    telemetry::record(*store, telemetry::Event::command_failed, telemetry::Name::of(telemetry::classify(kept.error())));
}

void run_rounds(app::Application& app, std::stop_token stop) {
  std::shared_ptr<const Seams> s = seams();
  if (!s->sleep(s->limits.start_delay, stop)) return;
  std::optional<rt::Monotonic> last_housekeeping;
  for (;;) {
    s = seams();
    bool ran_budgeted = false;
    for (Pass pass : kRoundOrder) {
      if (stop.stop_requested()) return;
      try {
        ran_budgeted = visit(app, pass, *s) || ran_budgeted;
      } catch (...) {
        // A seam that throws (admission, the budget's bookkeeping) costs
        // this pass its turn, never the loop.
      }
    }
    try {
      if (open_store(app)) s->after_sweep(app, ran_budgeted);
      const rt::Monotonic now = rt::clock().monotonic();
      if (!last_housekeeping || now - *last_housekeeping >= s->limits.housekeeping_every) {
        housekeep(app);
        last_housekeeping = now;
      }
      // The passes' writer is idle now: the log goes back to nothing unless
      // the debug log's sink or a reader is in its way (then next round).
      if (store::Store* store = open_store(app)) (void)store::checkpoint_idle(*store);
      rest(app, stop);
    } catch (...) {
    }
    if (!s->sleep(s->limits.round_pause, stop)) return;
  }
}

void run(app::Application& app) {
  for (;;) run_rounds(app, {});
}

}  // namespace ovel::scheduler
