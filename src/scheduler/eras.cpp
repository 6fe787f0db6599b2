// The eras pass's body (see eras.h).
#include "scheduler/eras.h"

#include <fmt/format.h>

#include "eras/pass.h"
#include "localmodel/mail_model.h"
#include "scheduler/account_step.h"
#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"

namespace ovel::scheduler {

PassOutcome eras(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;
  auto account = account_step(store);
  if (!account) return declined(std::move(account.error()));
  auto lm = localmodel::for_passes(stop);
  if (!lm) return declined(std::move(lm.error()));

  auto yield = ovel::eras::run(store, *account, lm->base, lm->model, stop);
  if (!yield) return declined(fmt::format(fmt::runtime(sentence::kCouldNotPlace), yield.error()));
  if (yield->offered == 0) return did(std::string(sentence::kNothingToPlace));
  if (!yield->applied) return declined(std::string(sentence::kCannotReadShape));
  const ovel::eras::Applied& a = *yield->applied;
  PassOutcome out = did(fmt::format(fmt::runtime(sentence::kPlaced), a.linked, a.created, a.unplaced));
  out.more = yield->offered == ovel::eras::kOffered;
  return out;
}

}  // namespace ovel::scheduler
