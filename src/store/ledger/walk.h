// The account's obligations in ledger order, one at a time, reading only as
// far as the caller goes: a page of the ledger screen costs what its rows
// cost, not a sort of the whole ledger with its joins.
//
// The order is the one kLedgerOrder gives (entries.h): dated entries by due
// instant, then undated ones, each run of equal keys by the conversation's
// last message (the entry's first-seen time where the chain row is gone or
// has no time) newest first, then by id. Dated entries come through the due
// index with SQLite ordering each run of equal due values. Undated entries
// are merged from two walks: the chains newest first, with the undated
// entries of each, and the undated entries by first-seen time, newest first,
// of which only those whose chain gives no time take part (the rest come with
// their chain). The second walk reads only the entries first seen at or after
// the key it has to beat, so a page of a ledger whose entries were found
// after their conversation went quiet reads more of it; a ledger whose whole
// backlog was found at once reads it all, one chain lookup an entry.
//
// The merge compares keys and ids as text, which is the order SQLite gives
// them only while every one of them is text; when the index holds any other
// value there (found by looking at both ends of each index, not by a scan),
// the undated entries are read through one sorted statement instead.
//
// The caller holds the connection (a reader, for one snapshot) for as long as
// the walk lives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "store/sqlite.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;
using text::ObligationId;

// What the ledger views need of an entry to place it; the whole entry is
// read by its rowid once it is kept.
struct LedgerStep {
  std::int64_t rowid = 0;
  ObligationId id;
  std::string ball_in_court;
  bool promoted = false;

  friend bool operator==(const LedgerStep&, const LedgerStep&) = default;
};

class LedgerWalk {
 public:
  LedgerWalk(Conn& conn, AccountId account) : conn_(conn), account_(std::move(account)) {}

  // The next entry in ledger order; none once every entry has come.
  [[nodiscard]] Result<std::optional<LedgerStep>> next();

 private:
  enum class Phase { dated, undated, merged, sorted, done };
  struct Seen {
    LedgerStep step;
    std::string first_seen_at;
    bool orphan = false;  // its chain gives no time: it is placed by its own first-seen time
  };

  Status begin_undated();
  Status fill_group();
  Result<bool> peek_chain();
  Status read_seen(const std::optional<std::string>& at_least);
  static Result<LedgerStep> step_of(const Stmt& row);
  static Result<std::optional<LedgerStep>> read_next(Stmt& st);

  Conn& conn_;
  AccountId account_;
  Phase phase_ = Phase::dated;
  std::optional<Stmt> dated_, sorted_, chains_, of_chain_, seen_;
  // The merge: the run of equal keys being handed out, the chain walk's next
  // chain (rowid and time), and the first-seen walk's next entry.
  std::deque<LedgerStep> group_;
  std::optional<std::pair<std::int64_t, std::string>> chain_;
  bool chains_done_ = false;
  std::optional<Seen> seen_head_;
  bool seen_done_ = false;
};

}  // namespace ovel::store
