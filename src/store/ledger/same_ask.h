// The same ask on several threads: finding repeats of one open ask among an
// account's obligations, keeping one open as the survivor and closing the
// others as housekeeping duplicates whose note names it.
//
// An obligation's id is a fingerprint of its chain and its action, so a
// sender who repeats a request on a new thread (a reminder, a forward, a
// second address line) makes a second obligation. Whether two asks are the
// same, and which one survives, are the rule library's (obligations/ask.h);
// here the ledger decides which asks are compared, in which groups, and what
// happens to the losers. A promoted ask and one a person ruled on are never
// closed by these operations: they stay open beside the survivor.
//
// The asks are read ordered by first sighting, then id, so one ledger always
// gives the same groups, the same survivors and the same closing order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "obligations/ask.h"
#include "store/ledger/decisions.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One ask of an account with its standing folded from the decision log.
struct AskRow {
  ObligationId id;
  obligations::AskShape ask_shape;  // from the evidence message's sender and received time
  obligations::AskRank ask_rank;    // settled_by_person false for an empty log
  bool open = true;                 // an empty log, or a standing whose verdict is open
};

// The account's asks whose evidence message is in the same account, ordered
// by first_seen_at, then id; with `sender` (trimmed and lower-cased by the
// caller), only those whose evidence sender is that one. Without a sender
// the decisions come from one account-wide read, with one a read per ask.
// The Store& form reads one snapshot on a reader.
[[nodiscard]] Result<std::vector<AskRow>> same_ask_rows(Conn& conn, const AccountId& account,
                                                        std::optional<std::string_view> sender = std::nullopt);
[[nodiscard]] Result<std::vector<AskRow>> same_ask_rows(Store& store, const AccountId& account,
                                                        std::optional<std::string_view> sender = std::nullopt);

// The answer for one obligation just written: its survivor and, only when
// that is the obligation itself, the group members to close (neither
// promoted nor ruled on by a person, in group order).
struct SameAskGroup {
  ObligationId survivor;
  std::vector<ObligationId> to_close;

  friend bool operator==(const SameAskGroup&, const SameAskGroup&) = default;
};

// The open asks of the same evidence sender that are the same ask as `id`,
// and which of them and `id` survives. None when `id` is unknown, has no
// evidence message in its account, has an empty sender, or no other open ask
// is the same ask. Closes nothing itself.
[[nodiscard]] Result<std::optional<SameAskGroup>> same_ask_group(Conn& conn, const AccountId& account,
                                                                 const ObligationId& id);
[[nodiscard]] Result<std::optional<SameAskGroup>> same_ask_group(Store& store, const AccountId& account,
                                                                 const ObligationId& id);

// Sweeps the account: the open asks with a sender and a quote are grouped by
// (sender, normalised quote), the groups visited in byte order of that key;
// in each, the best-ranked ask survives, every same ask of it is closed as
// its duplicate, and the rest cluster again around the next survivor. Closes
// at most `limit` and answers how many it closed; groups not reached wait
// for the next call. The asks are read on a reader and the closures written
// under one hold of the writer's lock; the first failed closure ends the
// sweep with its sentence, the closures before it kept.
[[nodiscard]] Result<std::uint64_t> collapse_same_asks(Store& store, const AccountId& account, std::uint64_t limit,
                                                       std::stop_token stop = {});

}  // namespace ovel::store
