// The guard every command that takes the index runs first: the store the
// set-up opened, or the sentence that kept it from opening.
#pragma once

#include <type_traits>
#include <utility>

#include "app/dispatch.h"
#include "store/assistant/rehome.h"
#include "store/index.h"
#include "text/result.h"

namespace ovel::commands {

// The call's index store; else the open-failure sentence set-up kept, or
// "the local index was never opened".
[[nodiscard]] Result<store::Store*> index_store(const app::Call& call);

// The body of a command over the index: runs work(Store&) when the guard
// passes and answers what it answers; else answers the guard's sentence.
// The arguments have been read by then, so a bad argument is answered before
// a closed index.
template <class F>
  requires std::is_invocable_r_v<app::Answer, F&, store::Store&>
app::Answer on_index(const app::Call& call, F&& work) {
  auto store = index_store(call);
  if (!store) return app::answer_error(std::move(store.error()));
  return work(**store);
}

// The body of a command over the founder's own data (memory, open
// questions), kept under the chief of staff's account: runs
// work(Store&, const AccountId&) for that account, or answers `none` when no
// chief of staff exists.
template <class F>
app::Answer on_founder(const app::Call& call, app::Json none, F&& work) {
  return on_index(call, [&](store::Store& store) -> app::Answer {
    auto account = store::primary_account(store);
    if (!account) return app::answer_error(std::move(account.error()));
    if (!*account) return app::answer(std::move(none));
    return work(store, **account);
  });
}

}  // namespace ovel::commands
