// The notify pass's body (see notify.h).
#include "scheduler/notify.h"

#include <fmt/format.h>

#include "notify/prefs.h"
#include "notify/send.h"
#include "rt/clock.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"

namespace ovel::scheduler {

// Carries the report's figures over unchanged, renaming them to the terms notify_says takes: a
// report with held 3 becomes held_for_focus 3. A new count in the report stays out of the outcome
// until it is mapped here.
NotifyFigures figures_of(const notify::Report& report) {
  return NotifyFigures{.first_run = report.primed,
                       .shown = report.shown,
                       .counted_in_one = report.coalesced,
                       .held_for_focus = report.held,
                       .named_after_focus = report.named,
                       .waiting_to_sort = report.waiting,
                       .not_shown = report.failed,
                       .more = report.more};
}

PassOutcome notify(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  // The error from index_step is passed on as it stands, while the two failures further down are
  // first set into a sentence template.
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;

  auto prefs = notify::prefs(store);
  if (!prefs) return declined(fmt::format(fmt::runtime(sentence::kCouldNotReadSettings), prefs.error()));
  // Read once before the run, so one minute value holds for the whole run even when the clock
  // moves on during it.
  const std::uint16_t minute = notify::local_minute();
  auto report = notify::run(
      store, *prefs, minute, rt::clock().now(),
      [&app](std::int64_t id, const std::string& title, const std::string& body, const std::string& target) {
        return notify::deliver(app, id, title, body, target);
      },
      stop);
  if (!report) return declined(fmt::format(fmt::runtime(sentence::kCouldNotReadMailbox), report.error()));
  return notify_says(figures_of(*report));
}

}  // namespace ovel::scheduler
