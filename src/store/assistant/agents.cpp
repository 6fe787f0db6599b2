// The route repair of the agents table (see agents.h).
#include "store/assistant/agents.h"

#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {

Status free_seeded_routes(Store& store) {
  auto marker = sync_get(store, key::kRoutesFreed);
  if (!marker) return fail(marker.error());
  if (*marker) return {};
  {
    auto guard = store.lock();
    if (!guard) return fail(guard.error());
    auto moved = guard->conn().run(
        "UPDATE agents SET route = 'default' WHERE route = 'local' AND created_by IN ('seed', 'ovel')");
    if (!moved) return fail(moved.error());
  }
  return sync_set(store, key::kRoutesFreed, "1");
}

}  // namespace ovel::store
