// The eras pass's body (see eras.h).
#include "scheduler/eras.h"

#include <fmt/format.h>

#include "eras/pass.h"
#include "scheduler/account_step.h"
#include "scheduler/sentences.h"

namespace ovel::scheduler {

// Runs one batch of placing for the account and model that account_model_step supplies, then reads
// the yield in order: failed, nothing offered, unreadable answer, counts.
PassOutcome eras(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto step = account_model_step(app, stop);
  if (!step) return declined(std::move(step.error()));

  auto yield = ovel::eras::run(*step->store, step->account, step->model.base, step->model.model, stop);
  if (!yield) return declined(fmt::format(fmt::runtime(sentence::kCouldNotPlace), yield.error()));
  // Tested before applied, so that a run with nothing to offer is not reported as an unreadable
  // answer.
  if (yield->offered == 0) return did(std::string(sentence::kNothingToPlace));
  if (!yield->applied) return declined(std::string(sentence::kCannotReadShape));
  const ovel::eras::Applied& a = *yield->applied;
  PassOutcome out = did(fmt::format(fmt::runtime(sentence::kPlaced), a.linked, a.created, a.unplaced));
  // A full batch may have left more waiting: with kOffered at 8, 8 offered sets more and 7 clears
  // it.
  out.more = yield->offered == ovel::eras::kOffered;
  return out;
}

}  // namespace ovel::scheduler
