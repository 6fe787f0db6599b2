// The commands that work the obligation ledger from the front end: reading
// it (the whole ledger, a page of a view, counts, the extraction tally and
// guard window, the evidence of one obligation), ruling and ageing it, the
// founder's controls over filing (undo of the assistant's filing, the kinds
// and their choices, putting one obligation on the task list), and the
// triage pass run on demand.
#pragma once

#include <optional>
#include <string>

#include "app/dispatch.h"
#include "vocabulary/cloud_tasks.h"
#include "store/ledger/entries.h"

namespace ovel::commands::ledger {

void bind(app::Dispatcher& dispatcher, app::Application& app);

// The task obligation_to_task sends for `entry`: its title from the action,
// the other party's name and the evidence subject; the date of its due
// instant; no description, no priority.
cloud::NewTask obligation_task(const store::LedgerEntry& entry, const std::optional<std::string>& counterparty,
                               std::string id);

// The three areas' binds, one file each.
void bind_reads(app::Dispatcher& dispatcher);
void bind_filing(app::Dispatcher& dispatcher);
void bind_triage(app::Dispatcher& dispatcher);

}  // namespace ovel::commands::ledger
