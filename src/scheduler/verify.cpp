// The verify pass's body (see verify.h).
#include "scheduler/verify.h"

#include <fmt/format.h>

#include "scheduler/account_step.h"
#include "scheduler/sentences.h"
#include "settle/run.h"

namespace ovel::scheduler {

// Turns one settle run into a pass outcome: account_model_step supplies store, account and model,
// and an error from it or from the run becomes a declined outcome.
PassOutcome verify(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto step = account_model_step(app, stop);
  if (!step) return declined(std::move(step.error()));

  // settle::run takes a span of accounts; with just one, its turn-taking comes down to that
  // ledger's first six entries.
  const std::string namespaces[] = {std::move(step->account)};
  auto tally = settle::run(*step->store, namespaces, settle::ModelContext{.base = step->model.base, .session = nullptr},
                           step->model.model, model::Route::local, stop);
  if (!tally) return declined(fmt::format(fmt::runtime(sentence::kCouldNotRecheck), tally.error()));
  return did(fmt::format(fmt::runtime(sentence::kClosedOfChecked), tally->closed, tally->checked));
}

}  // namespace ovel::scheduler
