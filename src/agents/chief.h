// The chief of staff every account gets, and its move from this machine's
// mailbox account onto the cloud account once the founder signs in.
//
// Before a cloud account is known, the mail pass (and the session read)
// seed the chief of staff under the local mailbox account and remember that
// account in `agents.cos.local_account`; once the cloud account is known the
// founder's agents, memory, open questions and chat threads move onto it,
// the key is emptied, and the cloud account gets its own chief of staff when
// it has none. Callers run these at once at launch (the mail pass and the
// session read race), so each look-then-seed happens under one hold of the
// writer lock, in one transaction: two callers never both seed.
//
// Blocking; each returns nothing or the failing store call's sentence.
#pragma once

#include <string_view>

#include "agents/agent.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::agents {

// The settings key holding the local mailbox account the chief of staff was
// seeded under: missing before any local seeding, empty text once moved.
inline constexpr std::string_view kLocalAccountKey = "agents.cos.local_account";

// The seeded chief of staff of `account`, stamped `now`: "Ovel", role "cos",
// the built-in remit and prompt, tier pipeline, the default route, may
// create agents, depth 0, made by "seed" and approved at once.
Agent chief_of_staff_agent(const text::AccountId& account, std::string_view now);

// Makes sure the account has a live chief of staff, seeding one when it has
// none (an archived one does not count).
[[nodiscard]] Status ensure_chief_of_staff(store::Store& store, const text::AccountId& account);

// Seeds the chief of staff under the local mailbox account when no account
// at all has a live one, and records that account in kLocalAccountKey, both
// in one transaction (a key that cannot be written takes the seed back, so
// that a later call seeds and records again rather than leave a chief of
// staff no rehoming would find). An account blank after trimming white
// space does nothing, as does any live chief of staff anywhere.
[[nodiscard]] Status ensure_local_chief_of_staff(store::Store& store, const text::AccountId& local);

// Moves what was seeded under the recorded local account onto `cloud`
// (store::rehome_founder, one transaction), says how many rows moved on
// standard error when any did, then empties the key. Does nothing when the
// key is missing or empty, or when `cloud` is blank after trimming; a failed
// move leaves the key, so the next call repeats it whole.
[[nodiscard]] Status rehome_local_chief_of_staff(store::Store& store, const text::AccountId& cloud);

}  // namespace ovel::agents
