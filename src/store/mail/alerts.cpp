// The alert sweep (see alerts.h).
#include "store/mail/alerts.h"

#include <optional>
#include <string>
#include <vector>

#include "noise/alert.h"
#include "store/keys.h"
#include "store/mail/update_batch.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

// One candidate row, copied out of the query. A NULL id or sender becomes empty text, while
// subject and intent stay optional so that the classifier can tell a missing value from an empty
// one.
struct Machine {
  std::string id;
  std::string from;
  std::optional<std::string> subject;
  std::optional<std::string> intent;
};

// The result points into `s`, so the string must outlive every use of the view; the sweep passes
// fields of `rows`, which stays unchanged through the loop.
std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

}  // namespace

Result<std::uint64_t> sweep_alerts(Store& store, std::stop_token stop) {
  auto marker = sync_get(store, key::kNoiseAlertsSwept);
  if (!marker) return fail(marker.error());
  if (*marker == "1") return 0;

  std::uint64_t moved = 0;
  {
    auto guard = store.lock(std::move(stop));
    if (!guard) return fail(guard.error());
    Conn& conn = guard->conn();
    auto st = conn.prepare(
        "SELECT id, from_email, subject, intent FROM messages WHERE noise_class IN ('notification', 'marketing')");
    if (!st) return fail(st.error());
    // All candidates are collected before the first update, because changing noise_class while the
    // SELECT on it is still stepping could disturb which rows it returns.
    std::vector<Machine> rows;
    auto walked = st->rows([&](const Stmt& r) {
      rows.push_back(Machine{.id = r.text(0).value_or(""),
                             .from = r.text(1).value_or(""),
                             .subject = r.text(2),
                             .intent = r.text(3)});
    });
    if (!walked) return fail(walked.error());

    auto update = conn.prepare(
        "UPDATE messages SET noise_class = 'transactional' "
        "WHERE id = ?1 AND noise_class IN ('notification', 'marketing')");
    if (!update) return fail(update.error());
    UpdateBatch batch(conn);
    for (const Machine& row : rows) {
      const auto kind = noise::alert(
          noise::Mail{.from = row.from, .subject = view(row.subject), .text = std::nullopt, .intent = view(row.intent)});
      if (!kind) continue;
      if (auto s = batch.before(); !s) return fail(s.error());
      // SQLite refuses new bindings on a statement that has run until it is reset.
      update->reset();
      update->bind(1, row.id);
      if (auto s = update->run(); !s) return batch.abandon(s.error());
      // Adds 1 for a moved row, 0 when the WHERE clause no longer matches it.
      moved += static_cast<std::uint64_t>(conn.changes());
      if (auto s = batch.after(); !s) return fail(s.error());
    }
    if (auto s = batch.finish(); !s) return fail(s.error());
  }
  // Reached only after the batch finished and the guard was released. If this write fails, the
  // moved rows stay transactional, so the next run's SELECT passes over them and its count leaves
  // them out.
  if (auto s = sync_set(store, key::kNoiseAlertsSwept, "1"); !s) return fail(s.error());
  return moved;
}

}  // namespace ovel::store
