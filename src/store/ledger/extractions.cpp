// The extraction record and its counts (see extractions.h).
#include "store/ledger/extractions.h"

#include <algorithm>

#include "store/ledger/access.h"
#include "store/mail/row.h"

namespace ovel::store {
namespace {

// Pairs in an array, not an object keyed by guard, keep the most-frequent-first order of the
// query. No rejections give an empty array.
text::Json guard_counts(const std::vector<GuardCount>& dropped) {
  text::Json out = text::Json::array();
  for (const auto& [guard, n] : dropped) out.push_back(text::Json::array({guard, n}));
  return out;
}

// A (guard word, count) pair from columns col and col + 1.
Result<GuardCount> read_guard_count(const Stmt& row, int col) {
  // Both queries that feed this filter on guard IS NOT NULL, so a NULL here is an error and not a
  // row to skip.
  auto guard = row::required_text(row, col);
  if (!guard) return fail(guard.error());
  return GuardCount{std::move(*guard), row.int64(col + 1).value_or(0)};
}

}  // namespace

void to_json(text::Json& j, const ExtractionTally& t) {
  j = text::Json::object();
  j["accepted"] = t.accepted;
  j["dropped"] = guard_counts(t.dropped);
}

void to_json(text::Json& j, const GuardWindow& w) {
  j = text::Json::object();
  j["model"] = w.model;
  j["accepted"] = w.accepted;
  j["judged"] = w.judged;
  j["dropped"] = guard_counts(w.dropped);
}

// Nothing checks that `guard` fits `accepted`. A withheld row without a guard word is stored,
// counts toward a model's judged rows, and appears in no dropped list.
Status record_extraction(Conn& conn, const ExtractionRow& r) {
  auto n = conn.run(
      "INSERT INTO extractions (account, chain_id, action_text, evidence_quote, accepted, guard, model, at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      r.account.view(), r.chain_id.view(), r.action_text, r.evidence_quote, r.accepted ? 1 : 0, r.guard, r.model,
      now_iso());
  if (!n) return fail(n.error());
  return {};
}

// Takes the writer for this one row; code that already has a connection under its own hold calls
// the overload above.
Status record_extraction(Store& store, const ExtractionRow& r) {
  return ledger_access::writer(store, [&](Conn& conn) { return record_extraction(conn, r); });
}

Result<ExtractionTally> extraction_tally(Store& store, const AccountId& account) {
  return ledger_access::reader(store, [&](Conn& conn) -> Result<ExtractionTally> {
    auto accepted =
        conn.scalar<std::int64_t>("SELECT COUNT(*) FROM extractions WHERE account = ?1 AND accepted = 1", account.view());
    if (!accepted) return fail(accepted.error());
    // ORDER BY 2 sorts by the count column. Guards with equal counts come in no fixed order.
    auto dropped = ledger_access::all_rows<GuardCount>(
        conn,
        "SELECT guard, COUNT(*) FROM extractions WHERE account = ?1 AND accepted = 0 AND guard IS NOT NULL "
        "GROUP BY guard ORDER BY 2 DESC",
        [](const Stmt& row) { return read_guard_count(row, 0); }, account.view());
    if (!dropped) return fail(dropped.error());
    return ExtractionTally{.accepted = accepted->value_or(0), .dropped = std::move(*dropped)};
  });
}

// Two queries joined in memory: the first gives one row per model with its totals, the second one
// row per model and guard, which is then appended to its model's window.
Result<std::vector<GuardWindow>> guard_window(Store& store, const AccountId& account, std::string_view since) {
  return ledger_access::reader(store, [&](Conn& conn) -> Result<std::vector<GuardWindow>> {
    // A comparison is 1 or 0 in SQLite, so each SUM counts the rows where it holds. The anchor sum
    // skips rows where the test is NULL, as it is for a withheld row without a guard, and is
    // itself NULL when a model has no other rows; value_or(0) below covers that.
    auto windows = ledger_access::all_rows<GuardWindow>(
        conn,
        "SELECT model, SUM(accepted = 1), SUM(accepted = 0 AND guard = 'anchor'), COUNT(*) FROM extractions "
        "WHERE account = ?1 AND at >= ?2 GROUP BY model ORDER BY COUNT(*) DESC",
        [](const Stmt& row) -> Result<GuardWindow> {
          auto model = row::required_text(row, 0);
          if (!model) return fail(model.error());
          // With 10 rows, 4 accepted and 3 rejected by the anchor guard, judged is 10 - 3 = 7. The
          // dropped list still gets the 3, so its sum can be larger than judged less accepted.
          return GuardWindow{.model = std::move(*model),
                             .accepted = row.int64(1).value_or(0),
                             .judged = row.int64(3).value_or(0) - row.int64(2).value_or(0),
                             .dropped = {}};
        },
        account.view(), since);
    if (!windows) return fail(windows.error());

    // Each model's rejections, in the order of the whole window's counts.
    using ModelGuardCount = std::pair<std::string, GuardCount>;
    auto per_guard = ledger_access::all_rows<ModelGuardCount>(
        conn,
        "SELECT model, guard, COUNT(*) FROM extractions "
        "WHERE account = ?1 AND at >= ?2 AND accepted = 0 AND guard IS NOT NULL "
        "GROUP BY model, guard ORDER BY 3 DESC",
        [](const Stmt& row) -> Result<ModelGuardCount> {
          auto model = row::required_text(row, 0);
          if (!model) return fail(model.error());
          auto count = read_guard_count(row, 1);
          if (!count) return fail(count.error());
          return ModelGuardCount{std::move(*model), std::move(*count)};
        },
        account.view(), since);
    if (!per_guard) return fail(per_guard.error());
    // The rows are sorted by count across all models, so appending them in turn leaves each
    // model's own list in descending order too. The models here come from a subset of the first
    // query's rows, so each one finds its window.
    for (auto& [model, count] : *per_guard) {
      const auto w = std::ranges::find(*windows, model, &GuardWindow::model);
      if (w != windows->end()) w->dropped.push_back(std::move(count));
    }
    return windows;
  });
}

// The inner join leaves out obligations whose message is gone, and the left join marks those that
// a person dismissed. DISTINCT keeps one line per obligation: with five in a class, one of them
// dismissed three times, the result is 1 of 5; without it the join would repeat that obligation
// and give 3 of 7.
Result<std::vector<Lesson>> lessons(Store& store, const AccountId& account, std::string_view since) {
  return ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<Lesson>(
        conn,
        "SELECT COALESCE(m.noise_class, 'unknown') AS class, SUM(d.obligation_id IS NOT NULL), COUNT(*) "
        "FROM obligations o "
        "JOIN messages m ON m.id = o.evidence_message_id "
        "LEFT JOIN (SELECT DISTINCT obligation_id FROM obligation_decisions "
        "WHERE verdict = 'not_owed' AND source = 'person' AND housekeeping = 0) d ON d.obligation_id = o.id "
        "WHERE o.account = ?1 AND o.first_seen_at >= ?2 "
        "GROUP BY class HAVING SUM(d.obligation_id IS NOT NULL) > 0 ORDER BY 2 DESC",
        [](const Stmt& row) -> Result<Lesson> {
          auto noise_class = row::required_text(row, 0);
          if (!noise_class) return fail(noise_class.error());
          return Lesson{.noise_class = std::move(*noise_class),
                        .dismissed = row.int64(1).value_or(0),
                        .total = row.int64(2).value_or(0)};
        },
        account.view(), since);
  });
}

}  // namespace ovel::store
