// Realignment of obligation identities to the chains their evidence now
// belongs to.
//
// An obligation's id is obligations::fingerprint of its chain and action, so
// that triage reading the same ask again lands on the same row. A chain
// rebuild can move the evidence message to another chain, and ledgers from
// before the fingerprint scheme hold ids it never gives; either way a row
// then sits under an id triage will not produce again, or two rows describe
// one obligation. This pass re-keys the whole ledger in one go: every
// obligation takes the fingerprint of its evidence chain and action, rows
// that land on one id merge into a survivor, and the decision log and the
// task filings follow their obligation to its new id, so no ruling is lost
// and a filing the founder undid keeps its obligation out of later filing
// runs.
//
// Run by the migration (below schema version 13) and by every chain rebuild,
// inside the caller's transaction.
#pragma once

#include <cstdint>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

struct RealignCounts {
  // Rows of the re-keyed groups whose chain differed from their evidence
  // chain, merged-away rows included.
  std::uint64_t chains_changed = 0;
  // Surviving obligations whose id changed.
  std::uint64_t ids_changed = 0;
  // Duplicate rows merged away (deleted).
  std::uint64_t merged = 0;

  friend bool operator==(const RealignCounts&, const RealignCounts&) = default;
};

// Takes the connection of an open transaction; takes no lock and opens no
// transaction of its own. The first SQL failure ends the pass and is
// answered; the caller then rolls its transaction back, which also removes
// the temporary "realigning:N" ids the pass uses on the way.
//
// The evidence chain of an obligation is the chain_id of its evidence message
// when that message is in the index under the obligation's account and has a
// chain; otherwise (a WhatsApp chat, a forgotten or not yet chained message)
// the obligation's own chain. Of several rows with one new id the survivor is
// the one seen last, then the one first seen earliest, then the smallest id;
// it takes the group's earliest first-seen time and, when it has no task of
// its own, the promotion of the first other row that has one. Every other
// column keeps the survivor's value. Decision rows are rewritten (their
// obligation_id), never deleted. A ledger already aligned costs one read and
// answers three zeros.
[[nodiscard]] Result<RealignCounts> realign_obligations(Conn& conn);

}  // namespace ovel::store
