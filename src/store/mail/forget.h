// Forgetting: one conversation, one account's mail, or all indexed mail,
// with what the index derived from it about conversations and phases of
// work (chains, eras and their links).
//
// The obligation ledger, the assistant's own state, the connected accounts,
// the consents and the spam mirror stay. Each operation takes the lock once
// and runs its deletions one statement at a time, outside any transaction:
// a failure part-way keeps what was deleted, and running the same operation
// again finishes the job, since every statement is idempotent.
//
// Forgotten text must not survive on disk. A deleted row of an external
// content full-text index leaves its terms in the index's segments until
// they are merged, freed pages keep old bytes until overwritten, and the
// write-ahead log keeps every page it was handed. So after the deletions each
// operation merges the full-text index into one segment ('optimize'),
// rewrites the file (VACUUM; secure_delete is on, so freed pages were zeroed
// on the way) and truncates the write-ahead log. The log can only be
// truncated when no other connection to the file still reads an older
// snapshot; when one does, its frames go at the next hourly housekeeping.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Deletes the chain's messages (answered), the chain, its era link and its
// considered-mark. The era it was linked to, and that era's decisions, stay.
// An unknown id deletes nothing, answers 0 and still compacts.
[[nodiscard]] Result<std::int64_t> forget_chain(Store& store, std::string_view chain_id);

// Deletes the account's messages (answered) and chains, its eras with their
// evidence and decisions, and the considered-marks of its chains. Links from
// its chains to another account's eras stay.
[[nodiscard]] Result<std::int64_t> forget_account(Store& store, std::string_view account);

// The settings forgetting everything keeps: the founder's model routing and
// daily token caps, and this computer's identity towards the founder's other
// devices and the telemetry collector. Losing a spending cap silently, or
// registering this computer as a new device, is not what forgetting mail
// means. Prefixes end in a dot; matching is case-sensitive.
inline constexpr std::array<std::string_view, 2> kKeptSettingPrefixes = {"ai.", "devices."};
inline constexpr std::array<std::string_view, 1> kKeptSettingKeys = {"telemetry.install_id"};

// Deletes every message (answered), chain, WhatsApp message, item pulled from
// the founder's other computers, era with its evidence, marks and decisions,
// and every setting but the kept ones above: passes read as never run, the
// one-time repairs run again, the owner's aliases and the signed-in account's
// id are gone until the hosted-mailbox pass writes them again.
[[nodiscard]] Result<std::int64_t> forget_everything(Store& store);

// The compaction every forgetting ends with, on a held connection outside any
// transaction: 'optimize' of messages_fts, VACUUM, then the truncating
// checkpoint (whose busy answer is not a failure).
[[nodiscard]] Status compact_after_forgetting(Conn& conn);

}  // namespace ovel::store
