// The account step (see account_step.h).
#include "scheduler/account_step.h"

#include <fmt/format.h>

#include "scheduler/sentences.h"
#include "store/mail/accounts.h"

namespace ovel::scheduler {

Result<std::string> account_step(store::Store& store) {
  auto account = store::mail_account(store);
  if (!account) return fail(fmt::format(fmt::runtime(sentence::kNoMailbox), account.error()));
  if (!*account) return fail(std::string(sentence::kNoMailIndexed));
  return std::move(**account);
}

}  // namespace ovel::scheduler
