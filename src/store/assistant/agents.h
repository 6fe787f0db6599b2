// The agents table: its rows as records (the row reader, the upsert and the
// reads), the chief of staff every account gets, and the one-time repair of
// seeded routes.
//
// A row is an `agents::Agent`. Its definition (name, remit, tier, prompt,
// model preference) may be rewritten by any writer, the cloud sync included;
// its origin (account, parent, depth, creator, creation instant) is fixed by
// the first write; and its approval to run on this machine is a local act
// that only approve_agent makes. put_agent can neither grant an approval nor
// take one away.
//
// A stored tier or route outside the accepted words makes every read of that
// row fail rather than guess: a list then fails for the whole account, and a
// read by id fails instead of answering none.
//
// Store& reads take a reader; writes take the writer's lock. The Conn& forms
// let a caller that must read and then write (make the chief of staff only
// when there is none) do both under one hold.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "agents/agent.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;

// The eighteen columns every agent read selects, in the order read_agent
// reads them (approved_at sits at 13 here, though the table added it last).
inline constexpr std::string_view kAgentColumns =
    "id, account, name, role, remit, prompt, tier, route, model, can_create_agents, parent_id, depth, "
    "created_by, approved_at, created_at, updated_at, archived_at, remote_id";

// One row of a select of kAgentColumns. The tier (column 6) is parsed before
// the route (column 7), so a row with both wrong reports the tier: "cannot
// read text in column 6 (tier): unknown capability tier `Reach`", and for
// the route "... column 7 (route): unknown model route `Default`". A flag
// holding anything but 0 reads as true.
[[nodiscard]] Result<agents::Agent> read_agent(const Stmt& row);

// Inserts the agent, or updates the row with its id: the definition, the
// flag, updated_at, archived_at (none makes the row active again) and
// remote_id take the record's values; account, parent_id, depth, created_by,
// created_at and approved_at keep the stored ones. A new row takes the
// record's approvedAt as it is. SQLite's failures come back as "cannot store
// agent {name}: {text}"; the lock's own failure comes back unchanged.
[[nodiscard]] Status put_agent(Conn& conn, const agents::Agent& agent);
[[nodiscard]] Status put_agent(Store& store, const agents::Agent& agent);

// The agent with that id, archived or not, of any account; none when no row
// has it.
[[nodiscard]] Result<std::optional<agents::Agent>> agent(Conn& conn, std::string_view id);
[[nodiscard]] Result<std::optional<agents::Agent>> agent(Store& store, std::string_view id);

// The account's active agents: depth ascending, then the older first.
[[nodiscard]] Result<std::vector<agents::Agent>> agents(Conn& conn, const AccountId& account);
[[nodiscard]] Result<std::vector<agents::Agent>> agents(Store& store, const AccountId& account);

// The account's oldest active agent whose role is the chief of staff's; none
// when it has none. Never makes one.
[[nodiscard]] Result<std::optional<agents::Agent>> chief_of_staff(Conn& conn, const AccountId& account);
[[nodiscard]] Result<std::optional<agents::Agent>> chief_of_staff(Store& store, const AccountId& account);

// Stamps approved_at and updated_at with `at`, only on a row never approved;
// an approved row keeps both stamps. No row with that id is no error.
[[nodiscard]] Status approve_agent(Store& store, std::string_view id, std::string_view at);

// Stamps archived_at and updated_at with `at`, archived before or not (a
// second archive moves the stamp). No row with that id is no error.
[[nodiscard]] Status archive_agent(Store& store, std::string_view id, std::string_view at);

// The chief of staff every account gets (agents::chief_of_staff_agent), and
// its move from this machine's mailbox account onto the cloud account once
// the founder signs in.
//
// Before a cloud account is known, the mail pass (and the session read)
// seed the chief of staff under the local mailbox account and remember that
// account in key::kChiefLocalAccount; once the cloud account is known the
// founder's agents, memory, open questions and chat threads move onto it
// (rehome_founder), the key is emptied, and the cloud account gets its own
// chief of staff when it has none. Callers run these at once at launch (the
// mail pass and the session read race), so each look-then-seed happens
// under one hold of the writer lock, in one transaction: two callers never
// both seed. Blocking; each returns nothing or the failing store call's
// sentence.

// Makes sure the account has a live chief of staff, seeding one when it has
// none (an archived one does not count).
[[nodiscard]] Status ensure_chief_of_staff(Store& store, const AccountId& account);

// Seeds the chief of staff under the local mailbox account when no account
// at all has a live one, and records that account in key::kChiefLocalAccount,
// both in one transaction (a key that cannot be written takes the seed back,
// so that a later call seeds and records again rather than leave a chief of
// staff no rehoming would find). An account blank after trimming white
// space does nothing, as does any live chief of staff anywhere.
[[nodiscard]] Status ensure_local_chief_of_staff(Store& store, const AccountId& local);

// Moves what was seeded under the recorded local account onto `cloud`
// (rehome_founder, one transaction), says how many rows moved on standard
// error when any did, then empties the key. Does nothing when the key is
// missing or empty, or when `cloud` is blank after trimming; a failed move
// leaves the key, so the next call repeats it whole.
[[nodiscard]] Status rehome_local_chief_of_staff(Store& store, const AccountId& cloud);

// One-time repair run by Store::open, guarded by the settings key
// "routes_freed": agents that were seeded or made by the assistant and are
// pinned to the route 'local' move to 'default'; agents the founder made keep
// their route. The marker (any value, the empty text included) stops the
// repair for good; it is written as "1" after the update, whatever the update
// changed, and left unwritten when the update fails so the next open retries.
[[nodiscard]] Status free_seeded_routes(Store& store);

}  // namespace ovel::store
