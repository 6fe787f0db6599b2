// Retention of the debug-call ring (see debug_calls.h).
#include "store/assistant/debug_calls.h"

#include <chrono>

#include "rt/clock.h"
#include "text/time.h"

namespace ovel::store {

Result<std::int64_t> expire_debug_calls(Store& store, std::string_view cutoff) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return guard->conn().run("DELETE FROM debug_calls WHERE at < ?1", cutoff);
}

std::string debug_call_cutoff() { return text::iso_long(rt::clock().now() - std::chrono::seconds(86'400)); }

}  // namespace ovel::store
