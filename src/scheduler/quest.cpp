// The quest pass's body (see quest.h). The run it starts goes on past the
// pass, on a task of its own.
#include "scheduler/quest.h"

#include "quest_run/runner.h"

namespace ovel::scheduler {

PassOutcome quest(app::Application& app, const RunContext& /*context*/, std::stop_token /*stop*/) {
  quests::TickOutcome t = quests::tick(app);
  return PassOutcome{.said = std::move(t.said), .ok = t.ok, .more = false};
}

}  // namespace ovel::scheduler
