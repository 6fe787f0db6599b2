// Index-side upkeep of the agents table.
#pragma once

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One-time repair run by Store::open, guarded by the settings key
// "routes_freed": agents that were seeded or made by the assistant and are
// pinned to the route 'local' move to 'default'; agents the founder made keep
// their route. The marker (any value, the empty text included) stops the
// repair for good; it is written as "1" after the update, whatever the update
// changed, and left unwritten when the update fails so the next open retries.
[[nodiscard]] Status free_seeded_routes(Store& store);

}  // namespace ovel::store
