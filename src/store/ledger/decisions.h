// The decision log of the obligation ledger and the standing folded from it.
//
// Whether an obligation is still open is never a field: it is the standing of
// its append-only log in `obligation_decisions`, folded on every read, so that
// no automated sweep can overwrite what a person decided. A person's newest
// ruling stands for ever; the assistant's rulings count only where no person
// has ruled (text/ruling_log.h holds the rule, shared with the founder
// memory). An obligation without a readable decision has no standing and
// counts as open everywhere.
//
// Rows whose verdict or source is not one of the stored words are skipped by
// every read, without error: the standing is folded from the rows that read.
// The log is read in stored order: `at` ascending (as text), then rowid, so
// of two rulings in one millisecond the one appended later is later.
//
// Throughout the ledger (store/ledger/), a Store& read takes a reader
// connection and never waits for a pass that holds the lock; every write
// takes the writer's lock; the Conn& forms read through the connection given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "obligations/standing.h"
#include "obligations/verdict.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;
using text::ObligationId;

// The verdict lives with the claims the model makes (obligations/verdict.h);
// the ledger stores the same words.
using obligations::Verdict;

// The log's records live with the verdict (obligations/standing.h), so that
// pure rules can read a standing without linking the store.
using obligations::Decision;
using obligations::Source;
using obligations::Standing;

// Obligation id to its decisions, each list in stored order.
using DecisionMap = std::unordered_map<ObligationId, std::vector<Decision>>;

// The obligation's decisions in stored order, empty when it has none. Not
// limited to an account. A row that cannot be read (a NULL where text is
// stored) fails the whole read with the reason; SQL failures are SQLite's text.
[[nodiscard]] Result<std::vector<Decision>> decisions(Conn& conn, const ObligationId& id);
[[nodiscard]] Result<std::vector<Decision>> decisions(Store& store, const ObligationId& id);

// decisions() of one obligation after another on a connection the caller
// holds, its statement prepared once: for a read that folds the standing of
// each entry it walks past.
class DecisionReader {
 public:
  explicit DecisionReader(Conn& conn) : conn_(conn) {}
  [[nodiscard]] Result<std::vector<Decision>> of(const ObligationId& id);

 private:
  Conn& conn_;
  std::optional<Stmt> st_;
};

// Standing::of over decisions(); none when it has no readable decision.
[[nodiscard]] Result<std::optional<Standing>> standing(Conn& conn, const ObligationId& id);
[[nodiscard]] Result<std::optional<Standing>> standing(Store& store, const ObligationId& id);

// The decisions of every obligation of the account (kept to the ids of its
// rows in `obligations`, so decisions of ids with no row are left out),
// grouped by obligation id; an obligation without a readable decision has no
// list. Two statements under one hold (one snapshot).
[[nodiscard]] Result<DecisionMap> decision_logs(Conn& conn, const AccountId& account);
[[nodiscard]] Result<DecisionMap> decision_logs(Store& store, const AccountId& account);

// The standing of `id` in a map from decision_logs: none when the map has no
// list for it.
std::optional<Standing> standing_in(const DecisionMap& map, const ObligationId& id);

}  // namespace ovel::store
