// Brings any index database, new or made by an earlier version of the
// program, to the current schema (store::kSchemaVersion).
//
// Three techniques: batches of CREATE ... IF NOT EXISTS that run at every
// open, steps gated on the stored PRAGMA user_version, and a few checks that
// run at every open and repair what they find. Every step is safe to run
// again and the version is written only at the very end, so a migration that
// stops part-way leaves the old version and the next open repeats the steps
// from there: added columns then fail as duplicates and are skipped, index
// creations are no-ops, and the row repairs find nothing left to change.
#pragma once

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

// Runs the migration on a fresh connection that nothing else uses yet.
// Fails with SQLite's text for the step that stopped it; only the two steps
// that run in a transaction (the ledger realignment and the repair of the
// full-text update trigger) undo their own work on failure.
[[nodiscard]] Status migrate(Conn& conn);

// Makes sure the full-text update trigger fires only on updates of the five
// indexed columns. A trigger whose stored text, upper-cased, lacks "UPDATE
// OF" (or no trigger at all) is replaced in one transaction.
[[nodiscard]] Status narrow_fts_update_trigger(Conn& conn);

}  // namespace ovel::store
