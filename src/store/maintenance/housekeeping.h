// Hourly upkeep of the index file: telemetry facts older than 30 days and
// debug calls older than a day are dropped, and the write-ahead log is
// truncated to nothing, so that neither the tables nor the -wal file grow
// without bound between compactions.
#pragma once

#include <cstdint>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct Housekeeping {
  std::uint64_t facts_removed = 0;
  std::uint64_t debug_calls_removed = 0;
  // The checkpoint ran to completion. False when another connection to the
  // file (the debug log's, the provider settings') still read an older
  // snapshot: not an error, the next run catches up.
  bool checkpointed = false;
};

// Expires the facts (cutoff fact_cutoff()), then the debug calls (cutoff
// debug_call_cutoff()), each in its own hold of the lock, then truncates the
// write-ahead log under a third. The first failure ends the run with its
// sentence; what ran before it stays done.
[[nodiscard]] Result<Housekeeping> housekeep(Store& store);

// "PRAGMA wal_checkpoint(TRUNCATE)" on a held connection: copies every frame
// of the write-ahead log into the database file and truncates the log to
// zero bytes. Answers whether it completed (SQLite's busy column was 0); a
// reader on another connection keeps it from completing, which is not a
// failure. A missing or non-integer result row fails.
[[nodiscard]] Result<bool> truncate_wal(Conn& conn);

}  // namespace ovel::store
