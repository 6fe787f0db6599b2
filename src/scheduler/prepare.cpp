// The prepare pass's body (see prepare.h).
#include "scheduler/prepare.h"

#include <fmt/format.h>

#include "localmodel/mail_model.h"
#include "model/execute.h"
#include "noise/owner.h"
#include "scheduler/account_step.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"
#include "store/mail/owner.h"

namespace ovel::scheduler {

// Both strings are moved into the returned callable, so it stays valid after the caller's own
// copies are gone.
prepared::ModelCall local_model_call(std::string base, std::string model) {
  return [base = std::move(base), model = std::move(model)](model::Request request, std::stop_token stop) {
    // The request is taken by value, so overwriting its model leaves the caller's request as it
    // was.
    request.model = model;
    return model::execute(request, model::Route::local, base, nullptr, stop);
  };
}

PassOutcome prepare(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;
  auto account = account_step(store);
  if (!account) return declined(std::move(account.error()));
  auto addresses = store::owner_emails(store);
  if (!addresses) return declined(fmt::format(fmt::runtime(sentence::kWhoYouAre), addresses.error()));
  // An empty list is a successful read, so it needs its own check; going on would build an owner
  // that has no address to be recognised by.
  if (addresses->empty()) return declined(std::string(sentence::kAddressUnknown));
  const noise::Owner owner(*addresses);
  // Resolved after the index, account and addresses, so a run lacking one of those ends before the
  // model is asked for.
  auto lm = localmodel::for_passes(stop);
  if (!lm) return declined(std::move(lm.error()));

  auto report = prepared::run(store, *account, owner, local_model_call(lm->base, lm->model), stop);
  if (!report) return declined(fmt::format(fmt::runtime(sentence::kCouldNotPrepare), report.error()));
  // Having nothing to draft is a success, recorded as ok and not as a failure to retry.
  if (report->waiting == 0) return did(std::string(sentence::kNothingToDraft));
  return did(fmt::format(fmt::runtime(sentence::kDraftedOfWaiting), report->drafted, report->unchanged,
                         report->retired, report->waiting));
}

}  // namespace ovel::scheduler
