// The age pass's body (see age.h).
#include "scheduler/age.h"

#include <fmt/format.h>

#include "rt/clock.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"
#include "store/ledger/ageing.h"
#include "store/mail/resweep.h"
#include "text/time.h"

namespace ovel::scheduler {

PassOutcome age(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;

  auto aged = store::age_every_namespace(store, kSilentDays, text::iso_millis(rt::clock().now()), stop);
  if (!aged) return declined(fmt::format(fmt::runtime(sentence::kCouldNotAge), aged.error()));

  // A question that cannot be answered counts as no sweep pending.
  if (auto pending = store::human_sweep_pending(store); pending && *pending)
    return PassOutcome{fmt::format(fmt::runtime(sentence::kRetiredMoreToReread), aged->retired, aged->reclassified),
                       true, true};
  // Nothing owed yet is the state of a fresh home, not a failure: the pass
  // did its job, and neither its row nor its retries say otherwise.
  if (aged->namespaces == 0) return did(std::string(sentence::kNoObligations));
  if (aged->namespaces == 1) return did(fmt::format(fmt::runtime(sentence::kRetired), aged->retired));
  return did(fmt::format(fmt::runtime(sentence::kRetiredAcross), aged->retired, aged->namespaces));
}

}  // namespace ovel::scheduler
