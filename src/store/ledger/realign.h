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
// runs. A prepared draft follows too (one per group), so the founder's edit
// or dismissal survives the re-keying.
//
// Run by the migration (below schema version 13) and by every chain rebuild,
// inside the caller's transaction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// the temporary "realigning:…" ids and the map the pass uses on the way.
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

// The same pass in two halves, for a caller that reads from a snapshot
// before it takes the writer: plan_realignment only reads, and
// apply_realignment writes the plan in the caller's transaction. The plan is
// right for the state it was read from, so the caller applies it only when
// nothing was committed since (see commit_mark.h).
//
// `chain_of`, when given, answers the chain an evidence message will have
// (the caller is about to rewrite messages' chain ids); nullopt keeps the
// chain the read saw. It is asked only for messages in the index under the
// obligation's account.
using EvidenceChain = std::function<std::optional<std::string_view>(std::string_view message_id)>;

struct RealignPlan {
  // One obligation row that moves: to its final id as the survivor of its
  // group (with the columns it ends with), or merged away and deleted.
  struct Move {
    std::string old_id;
    std::string new_id;
    bool keep = false;
    std::string at_id;  // the survivor's id while the survivors are renamed
    std::optional<std::string> chain_id;
    std::optional<std::string> first_seen_at;
    std::optional<std::string> promoted_task_id;
    std::optional<std::string> promoted_at;
    // Set on the one row of the group whose draft the survivor keeps (its
    // own, else the first merged row's with one): the group's chain.
    std::optional<std::string> draft_chain;
  };
  std::vector<Move> moves;
  RealignCounts counts;
};

[[nodiscard]] Result<RealignPlan> plan_realignment(Conn& conn, const EvidenceChain& chain_of = {});
[[nodiscard]] Status apply_realignment(Conn& conn, const RealignPlan& plan);

}  // namespace ovel::store
