// Upkeep of the index file (see housekeeping.h).
#include "store/maintenance/housekeeping.h"

#include <cstdint>

#include <fmt/format.h>

#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"

namespace ovel::store {

Result<bool> truncate_wal(Conn& conn) {
  auto st = conn.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("the checkpoint answered no row");
  if (st->column_count() < 3) return fail("the checkpoint answered fewer than three columns");
  const auto busy = st->int64(0);
  if (!busy || !st->int64(1) || !st->int64(2)) return fail("the checkpoint answered a column that is not an integer");
  // A blocked checkpoint still answers a row, so success of the statement proves nothing: 1, 120,
  // 80 gives false and 0, 0, 0 gives true.
  return *busy == 0;
}

Result<bool> checkpoint_idle(Store& store) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto waits = conn.scalar<std::int64_t>("PRAGMA busy_timeout");
  if (!waits) return fail(waits.error());
  if (auto s = conn.exec("PRAGMA busy_timeout = 0"); !s) return fail(s.error());
  auto done = truncate_wal(conn);
  // Restored before the checkpoint's result is looked at, because the setting stays on the
  // connection: returning early on a failure would leave later statements with no wait at all.
  auto restored = conn.exec(fmt::format("PRAGMA busy_timeout = {}", waits->value_or(0)));
  if (!done) return fail(done.error());
  if (!restored) return fail(restored.error());
  return *done;
}

Result<Housekeeping> housekeep(Store& store) {
  Housekeeping done;
  auto facts = expire_facts(store, fact_cutoff());
  if (!facts) return fail(facts.error());
  done.facts_removed = static_cast<std::uint64_t>(*facts);

  auto calls = expire_debug_calls(store, debug_call_cutoff());
  if (!calls) return fail(calls.error());
  done.debug_calls_removed = static_cast<std::uint64_t>(*calls);

  // Taken after both expiries, so that the checkpoint also covers what their deletes wrote to the
  // log.
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto checkpointed = truncate_wal(guard->conn());
  if (!checkpointed) return fail(checkpointed.error());
  done.checkpointed = *checkpointed;
  return done;
}

}  // namespace ovel::store
