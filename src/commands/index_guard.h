// The guard every command that takes the index runs first: the store the
// set-up opened, or the sentence that kept it from opening.
#pragma once

#include "app/dispatch.h"
#include "store/index.h"
#include "text/result.h"

namespace ovel::commands {

// The call's index store; else the open-failure sentence set-up kept, or
// "the local index was never opened".
[[nodiscard]] Result<store::Store*> index_store(const app::Call& call);

}  // namespace ovel::commands
