// The verify pass's body (see verify.h).
#include "scheduler/verify.h"

#include <fmt/format.h>

#include "localmodel/mail_model.h"
#include "scheduler/account_step.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"
#include "settle/run.h"

namespace ovel::scheduler {

PassOutcome verify(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;
  auto account = account_step(store);
  if (!account) return declined(std::move(account.error()));
  auto lm = localmodel::for_passes(stop);
  if (!lm) return declined(std::move(lm.error()));

  const std::string namespaces[] = {std::move(*account)};
  auto tally = settle::run(store, namespaces, settle::ModelContext{.base = lm->base, .session = nullptr}, lm->model,
                           model::Route::local, stop);
  if (!tally) return declined(fmt::format(fmt::runtime(sentence::kCouldNotRecheck), tally.error()));
  return did(fmt::format(fmt::runtime(sentence::kClosedOfChecked), tally->closed, tally->checked));
}

}  // namespace ovel::scheduler
