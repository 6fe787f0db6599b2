// The account step (see account_step.h).
#include "scheduler/account_step.h"

#include <fmt/format.h>

#include "scheduler/dispatch.h"
#include "scheduler/sentences.h"
#include "store/mail/accounts.h"

namespace ovel::scheduler {

// Settles what a mail pass starts from and turns each failure into the sentence it declines with.
// account_model_step hands the store from index_step to account_step and asks for the model last.
Result<std::string> account_step(store::Store& store) {
  auto account = store::mail_account(store);
  if (!account) return fail(fmt::format(fmt::runtime(sentence::kNoMailbox), account.error()));
  // The read itself worked here; an empty optional means the store has no account.
  if (!*account) return fail(std::string(sentence::kNoMailIndexed));
  return std::move(**account);
}

Result<AccountModel> account_model_step(app::Application& app, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return fail(std::move(opened.error()));
  auto account = account_step(**opened);
  if (!account) return fail(std::move(account.error()));
  auto lm = localmodel::for_passes(stop);
  if (!lm) return fail(std::move(lm.error()));
  // The store stays a borrowed pointer, while account and model are moved in.
  return AccountModel{.store = *opened, .account = std::move(*account), .model = std::move(*lm)};
}

}  // namespace ovel::scheduler
