// The frame of one pass run (see frame.h).
#include "scheduler/frame.h"

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "app/command_table.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "rt/clock.h"
#include "rt/sleep.h"
#include "rt/task.h"
#include "scheduler/retry.h"
#include "scheduler/says.h"
#include "scheduler/sentences.h"
#include "store/index.h"
#include "store/mail/accounts.h"
#include "store/mail/work_queues.h"
#include "store/settings.h"
#include "telemetry/classify.h"

namespace ovel::scheduler {
namespace {

// One pass's right to run: taken before a run starts, given back once both
// the frame is done with it and its body has ended.
class RunGate {
 public:
  void enter() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !busy_; });
    busy_ = true;
  }
  void leave() {
    {
      std::lock_guard lock(mu_);
      busy_ = false;
    }
    cv_.notify_all();
  }
  bool wait_idle(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_until(lock, deadline, [&] { return !busy_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool busy_ = false;
};

RunGate& gate(Pass pass) {
  static std::array<RunGate, kPassCount> gates;
  return gates[index_of(pass)];
}

// Gives the gate back when the last of its owners (the frame, the body's
// task) lets go.
class GateHold {
 public:
  explicit GateHold(Pass pass) : pass_(pass) { gate(pass_).enter(); }
  ~GateHold() { gate(pass_).leave(); }
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;

 private:
  Pass pass_;
};

// The body on a task of its own, raced against the time-out. A throw is
// caught inside the task, so it is told from a time-out and its text is
// kept.
PassOutcome run_body(app::Application& app, Pass pass, const RunContext& context, const Seams& s,
                     std::shared_ptr<GateHold> hold, std::shared_ptr<store::Index> index) {
  Body body = s.bodies[index_of(pass)];
  if (!body) return declined(std::string(sentence::kNoBody));
  auto task = rt::spawn([&app, context, body = std::move(body), hold = std::move(hold),
                         index = std::move(index)](std::stop_token stop) mutable {
    PassOutcome outcome;
    try {
      outcome = body(app, context, std::move(stop));
    } catch (...) {
      outcome = crashed(std::current_exception());
    }
    // The next run may start once this body has ended.
    hold.reset();
    return outcome;
  });
  if (task.wait_for(s.limits.timeout(pass))) {
    auto outcome = task.get();
    if (outcome) return std::move(*outcome);
    // Only a task that could not start gets here.
    return crashed(std::make_exception_ptr(std::runtime_error(outcome.error().what)));
  }
  task.request_stop();
  task.detach();
  return timed_out(pass);
}

}  // namespace

std::optional<telemetry::Event> span_event(Pass pass) {
  using telemetry::Event;
  switch (pass) {
    case Pass::summarise: return Event::summarised;
    case Pass::age: return Event::aged;
    case Pass::verify: return Event::verified;
    case Pass::chain: return Event::chained;
    case Pass::brief: return Event::briefed;
    default: return std::nullopt;
  }
}

void close_pass_span(telemetry::Run span, store::Store& store, const PassOutcome& outcome) {
  if (outcome.ok) {
    std::move(span).finish(store);
    return;
  }
  std::move(span).finish_as(store, telemetry::Event::command_failed,
                            telemetry::Name::of(telemetry::classify(outcome.said)));
}

namespace {

// Whether triage's queue holds nothing; one that cannot be read holds
// something.
bool triage_drained(store::Store& store) {
  auto left = store::chains_needing_triage(store, 1);
  return left && left->empty();
}

// What the passes after this one go by: triage that has read every
// conversation waiting has caught up with the mail it started from (the
// passes that follow triage read that mail again, pass.h), and a failure
// met while the model server did not answer is past once it answers again
// (model_back). A run held to a bite (on battery, only the new
// conversations) has caught up with nothing but its bite, however little
// it found to read: the queue itself must be empty. A run without one that
// found fewer than its batch went over the whole queue.
void note_after(store::Store& store, Pass pass, const RunContext& context, const PassOutcome& outcome,
                const std::optional<std::string>& mail_seen) {
  if (pass == Pass::triage && outcome.ok && !outcome.more && mail_seen && (!context.bite || triage_drained(store)))
    (void)store::sync_set(store, pass_setting(pass, "caught_up"), *mail_seen);
  const std::string base = ollama_base();
  const std::string silent_key = pass_setting(pass, "silent_model");
  if (!outcome.ok && asks_model_server(store, pass) && ollama::latest_sighting(base) == std::optional<bool>(false)) {
    (void)store::sync_set(store, silent_key, base);
  } else {
    (void)store::sync_delete(store, silent_key);
  }
}

}  // namespace

PassOutcome perform(app::Application& app, Pass pass, const RunContext& context) {
  const std::shared_ptr<const Seams> s = seams();
  auto hold = std::make_shared<GateHold>(pass);

  auto index = app.state().get<store::Index>(app::Injected::Index);
  store::Store* store = nullptr;
  if (index) {
    if (auto opened = index->store()) store = *opened;
  }
  // The mail this run works over, as its mark names it: kept with the
  // outcome, so that a mailbox connected or a first mail come in while it
  // ran makes the outcome overtaken (pass.h).
  const std::optional<std::string> mail_seen = store ? mail_mark(*store, pass) : std::nullopt;
  if (store) (void)store::sync_set(*store, pass_setting(pass, "began"), store::now_iso());
  std::optional<telemetry::Run> span;
  if (auto event = span_event(pass)) span.emplace(telemetry::Run::root(*event, std::nullopt));

  PassOutcome outcome = run_body(app, pass, context, *s, hold, index);

  if (store) {
    if (span) close_pass_span(std::move(*span), *store, outcome);
    const LastRun before = last_run(*store, pass);
    (void)store::pass_ran(*store, key(pass), store::now_iso(), outcome.said, outcome.ok, outcome.more, mail_seen);
    count_failures(*store, pass, outcome, before, rt::clock().now(), rt::clock().zone());
    note_after(*store, pass, context, outcome, mail_seen);
  }
  try {
    app.emit(kPassRanEvent, text::Json::array({key(pass), outcome.said}));
  } catch (...) {
    // The window missing the event changes nothing of the run.
  }
  return outcome;
}

std::string force(app::Application& app, Pass pass) { return perform(app, pass, {}).said; }

bool settle(Pass pass, std::chrono::nanoseconds limit) { return gate(pass).wait_idle(rt::deadline_after(limit)); }

}  // namespace ovel::scheduler
