// The ledger write of the triage pass: the screened and merged claims of one
// conversation upserted into `obligations`, and the assistant's decisions
// appended to their logs.
//
// The write never overrules a person (an obligation a person ruled on is
// refreshed but gets no decision), adds nothing when a re-extraction agrees
// with the log (the row is refreshed, its last sighting moved), and closes a
// restatement of an ask that another thread already holds open: the open
// claim is closed as a duplicate of the surviving obligation, or, when the
// claim's own obligation survives, the others are closed in its favour.
#pragma once

#include <cstdint>
#include <span>
#include <stop_token>

#include "noise/owner.h"
#include "obligations/claim.h"
#include "store/mail/chains.h"
#include "store/mail/work_queues.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// What one write did, in counts.
struct Written {
  std::uint64_t decided = 0;            // claims that got a decision row
  std::uint64_t unchanged = 0;          // claims already standing at their verdict; duplicates already closed
  std::uint64_t person_ruled = 0;       // claims on obligations a person ruled on
  std::uint64_t closed_duplicates = 0;  // open claims closed as a duplicate of another obligation
  std::uint64_t closed_others = 0;      // other obligations closed as duplicates of a claim's

  friend bool operator==(const Written&, const Written&) = default;
};

// Writes the open claims (verdict open) and then the closed ones (their own
// status) of `chain`, read from `messages`, for `owner`: each claim's id is
// the fingerprint of the chain and its action, its ball whose_move_for. One
// "now" stamps every row. The write holds the writer's lock throughout and
// gives each claim a transaction of its own: a failure answers SQLite's text
// with the claims before it written and nothing of the failing one.
[[nodiscard]] Result<Written> write_obligations(Store& store, const StoredChain& chain,
                                                std::span<const obligations::Claim> open,
                                                std::span<const obligations::Claim> closed,
                                                std::span<const TriageMessage> messages, const noise::Owner& owner,
                                                std::stop_token stop = {});

}  // namespace ovel::store
