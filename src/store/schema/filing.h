// The creation and upgrade step of the task filing table.
//
// The filing subsystem owns `task_filings` and its operations, but every table
// of the index is defined under store/schema/, and the store's migration must
// be able to call this step without depending on the filing module (which
// itself depends on the store). So the step is declared here, in the filing
// namespace, and built with the store.
#pragma once

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::filing {

// Creates `task_filings` and its two indexes when missing, then adds the
// column `undone_reason` when the table lacks it (a "duplicate column" failure
// of that ALTER counts as success, so a concurrent upgrade is harmless). Moves
// and rewrites no data. Any other failure is SQLite's text.
[[nodiscard]] Status migrate(store::Conn& conn);

}  // namespace ovel::filing
