// The account step of the passes that read one mail account (verify,
// summaries, eras): the namespace their work is scoped to.
//
//   auto account = account_step(store);
//   if (!account) return declined(std::move(account.error()));
#pragma once

#include <stop_token>
#include <string>

#include "app/application.h"
#include "localmodel/mail_model.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::scheduler {

// store::mail_account: the account id, or the sentence to decline with:
// "could not resolve the mailbox: {}" when it cannot be read, "no mail
// indexed yet" when there is none.
[[nodiscard]] Result<std::string> account_step(store::Store& store);

// What the passes that read one mail account with the local mail model
// (verify, eras) start from.
struct AccountModel {
  store::Store* store = nullptr;
  std::string account;
  localmodel::PassModel model;
};

// The index (index_step), its account (account_step) and the local mail
// model (localmodel::for_passes), in that order; the first one missing
// gives the sentence to decline with, and nothing after it is tried.
[[nodiscard]] Result<AccountModel> account_model_step(app::Application& app, std::stop_token stop);

}  // namespace ovel::scheduler
