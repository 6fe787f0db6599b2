// Same-ask grouping and closing (see same_ask.h).
#include "store/ledger/same_ask.h"

#include <algorithm>
#include <map>

#include "store/ledger/access.h"
#include "store/ledger/rulings.h"

namespace ovel::store {
namespace {

using obligations::AskRank;
using obligations::AskShape;

// The ask read, before any standing is known.
struct AskRead {
  ObligationId id;
  AskShape shape;
  bool promoted = false;
  std::string first_seen_at;
};

// Column 4 is the promoted flag, computed in SQL as 0 or 1, so it is read apart from the required
// texts.
Result<AskRead> read_ask(const Stmt& row) {
  std::string id, chain, action, quote, first_seen, sender, received;
  if (auto s = ledger_access::required_texts(
          row, {{0, &id}, {1, &chain}, {2, &action}, {3, &quote}, {5, &first_seen}, {6, &sender}, {7, &received}});
      !s) {
    return fail(s.error());
  }
  return AskRead{.id = ObligationId(id),
                 .shape = AskShape::of(sender, chain, quote, action, received),
                 .promoted = row.int64(4).value_or(0) != 0,
                 .first_seen_at = std::move(first_seen)};
}

// The id and shape are moved into the row first, so the rank has to copy both from the row and not
// from the emptied argument. An obligation without decisions comes out open and not settled by a
// person.
AskRow with_standing(AskRead&& a, const std::optional<Standing>& standing) {
  AskRow row{.id = std::move(a.id),
             .ask_shape = std::move(a.shape),
             .ask_rank = {},
             .open = !standing || standing->verdict == Verdict::open};
  row.ask_rank = AskRank{.received_at = row.ask_shape.received_at,
                         .first_seen_at = std::move(a.first_seen_at),
                         .id = std::string(row.id.view()),
                         .promoted = a.promoted,
                         .settled_by_person = standing && standing->settled_by_person};
  return row;
}

// Applies to losers only: a promoted or person-ruled row can still be the survivor. The person
// test also covers a duplicate the founder reopened, which would otherwise be closed again.
bool closable(const AskRow& row) { return !row.ask_rank.promoted && !row.ask_rank.settled_by_person; }

// Strictly less, as sorting requires: two rows of equal rank are not before each other.
bool ranks_before(const AskRow* a, const AskRow* b) { return AskRank::order(a->ask_rank, b->ask_rank) < 0; }

}  // namespace

// A given sender must already be trimmed and lowercased, because only the column side of the
// comparison is normalized. nullopt binds NULL and selects the whole account.
Result<std::vector<AskRow>> same_ask_rows(Conn& conn, const AccountId& account,
                                          std::optional<std::string_view> sender) {
  auto asks = ledger_access::all_rows<AskRead>(
      conn,
      "SELECT o.id, o.chain_id, o.action_text, o.evidence_quote, "
      "o.promoted_task_id IS NOT NULL, o.first_seen_at, m.from_email, m.received_at "
      "FROM obligations o "
      "JOIN messages m ON m.id = o.evidence_message_id AND m.account = o.account "
      "WHERE o.account = ?1 AND (?2 IS NULL OR lower(trim(m.from_email)) = ?2) "
      "ORDER BY o.first_seen_at, o.id",
      read_ask, account.view(), sender);
  if (!asks) return fail(asks.error());
  std::vector<AskRow> out;
  out.reserve(asks->size());
  // For one sender the standing is looked up row by row; for a whole account the decision logs are
  // loaded once and each row is answered from memory.
  if (sender) {
    for (AskRead& a : *asks) {
      auto s = standing(conn, a.id);
      if (!s) return fail(s.error());
      out.push_back(with_standing(std::move(a), *s));
    }
  } else {
    auto logs = decision_logs(conn, account);
    if (!logs) return fail(logs.error());
    for (AskRead& a : *asks) {
      const std::optional<Standing> s = standing_in(*logs, a.id);
      out.push_back(with_standing(std::move(a), s));
    }
  }
  return out;
}

Result<std::vector<AskRow>> same_ask_rows(Store& store, const AccountId& account,
                                          std::optional<std::string_view> sender) {
  return ledger_access::reader(store, [&](Conn& conn) { return same_ask_rows(conn, account, sender); });
}

Result<std::optional<SameAskGroup>> same_ask_group(Conn& conn, const AccountId& account, const ObligationId& id) {
  auto sender = conn.scalar<std::string>(
      "SELECT lower(trim(m.from_email)) FROM obligations o "
      "JOIN messages m ON m.id = o.evidence_message_id AND m.account = o.account WHERE o.id = ?1",
      id.view());
  if (!sender) return fail(sender.error());
  // No such obligation, no indexed evidence message under its account, or a blank sender: there is
  // nothing to group by.
  if (!*sender || (*sender)->empty()) return std::optional<SameAskGroup>{};
  auto rows = same_ask_rows(conn, account, std::string_view(**sender));
  if (!rows) return fail(rows.error());
  const auto self = std::ranges::find_if(*rows, [&](const AskRow& r) { return r.id == id; });
  // The sender query does not look at the account argument, so an id from another account gets
  // this far and is missing from the rows.
  if (self == rows->end()) return std::optional<SameAskGroup>{};
  std::vector<const AskRow*> group;
  for (const AskRow& r : *rows) {
    // Only the others must be open; the obligation asked about is compared whatever its own
    // standing.
    if (r.id != id && r.open && obligations::same_ask(self->ask_shape, r.ask_shape)) group.push_back(&r);
  }
  if (group.empty()) return std::optional<SameAskGroup>{};
  const AskRow* survivor = &*self;
  // On a tie the earlier stays; X itself comes last.
  for (auto it = group.rbegin(); it != group.rend(); ++it)
    if (!ranks_before(survivor, *it)) survivor = *it;
  SameAskGroup out{.survivor = survivor->id, .to_close = {}};
  // Closures are listed only when the obligation asked about survives. Otherwise the list stays
  // empty and the answer just names the better row.
  if (survivor == &*self) {
    for (const AskRow* r : group)
      if (closable(*r)) out.to_close.push_back(r->id);
  }
  return std::optional<SameAskGroup>(std::move(out));
}

Result<std::optional<SameAskGroup>> same_ask_group(Store& store, const AccountId& account, const ObligationId& id) {
  return ledger_access::reader(store, [&](Conn& conn) { return same_ask_group(conn, account, id); });
}

Result<std::uint64_t> collapse_same_asks(Store& store, const AccountId& account, std::uint64_t limit,
                                         std::stop_token stop) {
  auto rows = same_ask_rows(store, account);
  if (!rows) return fail(rows.error());

  // The keys view strings inside rows and the values point at its elements, so rows must stay
  // alive and unchanged until the closures are written. The map's key order keeps the sweep order
  // stable between runs with a limit.
  std::map<std::pair<std::string_view, std::string_view>, std::vector<const AskRow*>> groups;
  for (const AskRow& r : *rows) {
    // Empty senders or quotes would throw unrelated asks into one group.
    if (!r.open || r.ask_shape.sender.empty() || r.ask_shape.quote.empty()) continue;
    groups[{r.ask_shape.sender, r.ask_shape.quote}].push_back(&r);
  }
  // Work out every closure first, in sweep order, so the lock is held only
  // for the writes.
  std::vector<std::pair<const AskRow*, const AskRow*>> closures;  // (loser, survivor)
  for (auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    // Best rank first, so the front of what remains is always the next survivor.
    std::ranges::stable_sort(members, ranks_before);
    std::vector<const AskRow*> rest = std::move(members);
    while (!rest.empty() && closures.size() < limit) {
      const AskRow* survivor = rest.front();
      std::vector<const AskRow*> later;
      // Each row is compared with the survivor only. From A, B, C, D where A matches just C, C
      // closes under A, and B then leads the next round against D. A match that is not closable
      // drops out without being closed or leading a round.
      for (std::size_t i = 1; i < rest.size(); ++i) {
        const AskRow* r = rest[i];
        if (!obligations::same_ask(survivor->ask_shape, r->ask_shape)) {
          later.push_back(r);
        } else if (closable(*r)) {
          closures.emplace_back(r, survivor);
        }
      }
      rest = std::move(later);
    }
    if (closures.size() >= limit) break;
  }
  // The limit is tested between rounds, so one round can overshoot it: with limit 3 and 2 found, a
  // round adding 4 gives 6, cut back to 3.
  if (closures.size() > limit) closures.resize(limit);
  if (closures.empty()) return std::uint64_t{0};

  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  std::uint64_t closed = 0;
  for (const auto& [loser, survivor] : closures) {
    // The Conn form, because the lock is already held here. No transaction is opened around the
    // loop, so closures written before a failure stay, and a later run no longer sees those rows
    // as open.
    if (auto s = close_as_duplicate(guard->conn(), loser->id, survivor->id); !s) return fail(s.error());
    ++closed;
  }
  return closed;
}

}  // namespace ovel::store
