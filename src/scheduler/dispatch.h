// The pass bodies, by pass, and the steps the bodies share.
//
// A later pass gets its body by filling its row in default_bodies()
// (dispatch.cpp) with a function of the Body shape (seams.h):
//
//   PassOutcome age(app::Application& app, const RunContext&, std::stop_token stop) {
//     auto store = index_step(app);
//     if (!store) return declined(store.error());
//     ...
//   }
//
// Until a row is filled the loop skips that pass and a forced run of it says
// "this pass is not part of this build yet".
#pragma once

#include <array>

#include "app/application.h"
#include "scheduler/seams.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::scheduler {

// The dispatch table, in declaration order.
std::array<Body, kPassCount> default_bodies();

// The index step: the managed Index's store, or "no index" when it did not
// open (its own error is not repeated). The Index is registered at start-up
// in every case; its absence is a programming error and throws. The store
// lives as long as the application.
[[nodiscard]] Result<store::Store*> index_step(app::Application& app);

}  // namespace ovel::scheduler
