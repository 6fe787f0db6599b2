// The words of the decision log, its fold and its reads (see decisions.h).
#include "store/ledger/decisions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "store/ledger/access.h"
#include "store/mail/row.h"

namespace ovel::store {
namespace {

// Reads columns first..first+4 of a row selected as "verdict, source, note,
// housekeeping, at". Absent: a verdict or source outside the stored words,
// which the reads skip. A NULL verdict, source or at fails.
Result<std::optional<Decision>> read_decision(const Stmt& row, int first) {
  auto verdict = row::required_text(row, first);
  if (!verdict) return fail(verdict.error());
  auto source = row::required_text(row, first + 1);
  if (!source) return fail(source.error());
  auto at = row::required_text(row, first + 4);
  if (!at) return fail(at.error());
  const auto v = Verdict::parse(*verdict);
  const auto s = Source::parse(*source);
  if (!v || !s) return std::optional<Decision>{};
  return Decision{.verdict = *v,
                  .source = *s,
                  .at = std::move(*at),
                  .note = row.text(first + 2),
                  .housekeeping = row.int64(first + 3).value_or(0) != 0};
}

}  // namespace

Result<std::vector<Decision>> DecisionReader::of(const ObligationId& id) {
  if (!st_) {
    auto st = conn_.prepare(
        "SELECT verdict, source, note, housekeeping, at FROM obligation_decisions "
        "WHERE obligation_id = ?1 ORDER BY at ASC, rowid ASC");
    if (!st) return fail(st.error());
    st_.emplace(std::move(*st));
  }
  st_->reset();
  st_->bind(1, id.view());
  std::vector<Decision> out;
  auto walked = st_->rows([&](const Stmt& row) -> Status {
    auto d = read_decision(row, 0);
    if (!d) return fail(d.error());
    if (*d) out.push_back(std::move(**d));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::vector<Decision>> decisions(Conn& conn, const ObligationId& id) { return DecisionReader(conn).of(id); }

Result<std::vector<Decision>> decisions(Store& store, const ObligationId& id) {
  return ledger_access::reader(store, [&](Conn& conn) { return decisions(conn, id); });
}

Result<std::optional<Standing>> standing(Conn& conn, const ObligationId& id) {
  auto log = decisions(conn, id);
  if (!log) return fail(log.error());
  return Standing::of(*log);
}

Result<std::optional<Standing>> standing(Store& store, const ObligationId& id) {
  auto log = decisions(store, id);
  if (!log) return fail(log.error());
  return Standing::of(*log);
}

// Two scans in place of a join: the account's ids from their index, then the
// whole log in table order, kept to those ids. Looking up each decision's
// obligation (or each obligation's decisions) by its text id costs a b-tree
// search and a row fetch apiece, many times the scans. Each list is then put
// in stored order; in table order it is already in rowid order, and nearly
// always in `at` order too.
Result<DecisionMap> decision_logs(Conn& conn, const AccountId& account) {
  auto ids = conn.prepare("SELECT id FROM obligations WHERE account = ?1");
  if (!ids) return fail(ids.error());
  ids->bind(1, account.view());
  DecisionMap map;
  auto listed = ids->rows([&](const Stmt& row) -> Status {
    auto id = row::required_text(row, 0);
    if (!id) return fail(id.error());
    map.try_emplace(ObligationId(std::move(*id)));
    return {};
  });
  if (!listed) return fail(listed.error());
  if (map.empty()) return map;
  auto st = conn.prepare(
      "SELECT obligation_id, verdict, source, note, housekeeping, at FROM obligation_decisions ORDER BY rowid");
  if (!st) return fail(st.error());
  auto walked = st->rows([&](const Stmt& row) -> Status {
    auto id = row.text(0);
    if (!id) return {};
    const auto it = map.find(ObligationId(std::move(*id)));
    if (it == map.end()) return {};
    auto d = read_decision(row, 1);
    if (!d) return fail(d.error());
    if (*d) it->second.push_back(std::move(**d));
    return {};
  });
  if (!walked) return fail(walked.error());
  const auto by_at = [](const Decision& a, const Decision& b) { return a.at < b.at; };
  for (auto& [id, log] : map)
    if (!std::ranges::is_sorted(log, by_at)) std::ranges::stable_sort(log, by_at);
  std::erase_if(map, [](const auto& entry) { return entry.second.empty(); });
  return map;
}

Result<DecisionMap> decision_logs(Store& store, const AccountId& account) {
  return ledger_access::reader(store, [&](Conn& conn) { return decision_logs(conn, account); });
}

std::optional<Standing> standing_in(const DecisionMap& map, const ObligationId& id) {
  const auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return Standing::of(it->second);
}

}  // namespace ovel::store
