// The chain pass's body (see chain.h).
#include "scheduler/chain.h"

#include <fmt/format.h>

#include "rt/clock.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"
#include "store/assistant/task_chains.h"
#include "text/time.h"

namespace ovel::scheduler {

PassOutcome chain(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;

  const text::Instant now = rt::clock().now();
  const std::string at = text::iso_millis(now);
  const std::string until = text::iso_millis(now + kChainLease);
  // The store's sentence is not the founder's to read here.
  auto due = store::chains_due(store, at, kChainsPerRun, stop);
  if (!due) return declined(std::string(sentence::kCouldNotRead));

  std::uint64_t woken = 0;
  for (const store::ChainState& c : *due) {
    auto leased = store::lease_chain(store, c.task_id, at, until, stop);
    if (!leased || !*leased) continue;  // failed, or held by another: skipped
    // A window that cannot be told still has its chain leased and counted.
    try {
      app.emit(kChainDueEvent, text::Json(c.task_id));
    } catch (const std::exception&) {
    }
    ++woken;
  }
  return did(fmt::format(fmt::runtime(sentence::kWoken), woken));
}

}  // namespace ovel::scheduler
