// Re-deriving whose move every obligation is (see ball.h).
#include "store/ledger/ball.h"

#include <string>
#include <utility>
#include <vector>

#include "obligations/debtor.h"

namespace ovel::store {

std::string_view ball_for(std::string_view owed_by, std::string_view current, const noise::Owner& owner) {
  if (auto side = obligations::owes_from(owed_by, owner)) return obligations::as_str(*side);
  // Static text only: callers keep the answer past the row it was read from.
  if (current == "me") return "me";
  if (current == "them") return "them";
  return "shared";
}

Result<std::int64_t> recompute_ball_in_court(Conn& conn, const noise::Owner& owner) {
  std::vector<std::pair<std::string, std::string_view>> changes;
  {
    auto st = conn.prepare("SELECT id, COALESCE(owed_by, ''), COALESCE(ball_in_court, '') FROM obligations");
    if (!st) return fail(st.error());
    auto walked = st->rows([&](const Stmt& row) {
      const std::string owed_by = row.text(1).value_or("");
      const std::string current = row.text(2).value_or("");
      const std::string_view ball = ball_for(owed_by, current, owner);
      if (ball != current) changes.emplace_back(row.text(0).value_or(""), ball);
    });
    if (!walked) return fail(walked.error());
  }
  std::int64_t changed = 0;
  if (changes.empty()) return changed;
  auto update = conn.prepare("UPDATE obligations SET ball_in_court = ?2 WHERE id = ?1");
  if (!update) return fail(update.error());
  for (const auto& [id, ball] : changes) {
    update->reset().bind_all(id, ball);
    if (auto ran = update->run(); !ran) return fail(ran.error());
    changed += conn.changes();
  }
  return changed;
}

Result<std::int64_t> recompute_ball_in_court(Store& store, const noise::Owner& owner, std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  auto tx = Tx::write(guard->conn());
  if (!tx) return fail(tx.error());
  auto changed = recompute_ball_in_court(tx->conn(), owner);
  if (!changed) return changed;
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return changed;
}

}  // namespace ovel::store
