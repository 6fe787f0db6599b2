// The guard every command that takes the index runs first: the store the
// set-up opened, or the sentence that kept it from opening.
#pragma once

#include <type_traits>
#include <utility>

#include "app/dispatch.h"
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

}  // namespace ovel::commands
