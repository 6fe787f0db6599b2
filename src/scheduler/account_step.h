// The account step of the passes that read one mail account (verify,
// summaries, eras): the namespace their work is scoped to.
//
//   auto account = account_step(store);
//   if (!account) return declined(std::move(account.error()));
#pragma once

#include <string>

#include "store/store.h"
#include "text/result.h"

namespace ovel::scheduler {

// store::mail_account: the account id, or the sentence to decline with:
// "could not resolve the mailbox: {}" when it cannot be read, "no mail
// indexed yet" when there is none.
[[nodiscard]] Result<std::string> account_step(store::Store& store);

}  // namespace ovel::scheduler
