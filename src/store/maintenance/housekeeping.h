// Upkeep of the index file: every hour telemetry facts older than 30 days and
// debug calls older than a day are dropped, and the write-ahead log is
// truncated to nothing, so that neither the tables nor the -wal file grow
// without bound between compactions; and at the end of every round of passes
// the log is truncated again if nobody is in its way.
//
// Why the rounds need their own: while two connections write back to back
// (the passes through the main writer, the debug log's sink beside it), each
// one's read snapshot begins before the other's automatic checkpoint has
// finished, so no writer ever finds the log fully copied back and the log
// never starts again from its beginning; it only grows, and journal_size_limit
// (applied when the log restarts) never gets its turn.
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

// truncate_wal under the store's lock (so its own writer is idle) with the
// busy time-out set to nothing for the call and restored after: it waits for
// no other writer and no reader, nobody waits for it, and a reader on an old
// snapshot keeps reading it. Answers whether it completed; a writer or a
// reader in the way is not a failure, the next round tries again.
[[nodiscard]] Result<bool> checkpoint_idle(Store& store);

}  // namespace ovel::store
