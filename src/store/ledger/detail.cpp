// One obligation by id and the founder's promotion (see detail.h).
#include "store/ledger/detail.h"

#include <utility>

#include <fmt/format.h>

#include "store/ledger/access.h"
#include "store/mail/row.h"

namespace ovel::store {

// Reads one obligation with its standing, finds who sent the message it rests on, and records its
// promotion to a task. The two lookups use a reader connection and answer with nothing when no row
// matches, while the promotion takes the writer's lock and updates both the obligation and its
// task filing.
Result<std::optional<LedgerEntry>> obligation(Store& store, const ObligationId& id) {
  const std::string now = now_iso();
  static const std::string kSql = fmt::format("{}WHERE o.id = ?1", kLedgerSelect);
  auto entry = ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::first_row(
        conn, kSql, [&](const Stmt& row) { return read_ledger_entry(row, now); }, id.view());
  });
  // A failure and an unknown id both leave here, so the log is read only for an obligation that
  // exists.
  if (!entry || !*entry) return entry;
  auto s = standing(store, id);
  if (!s) return fail(s.error());
  (*entry)->standing = std::move(*s);
  return entry;
}

Result<std::optional<EvidenceSender>> evidence_sender(Store& store, const ObligationId& id) {
  return ledger_access::reader(store, [&](Conn& conn) {
    // The inner join gives no row when the evidence message is not in the index, so that case
    // reads the same as an unknown id.
    return ledger_access::first_row(
        conn,
        "SELECT m.from_email, m.from_name, m.direction, m.to_emails "
        "FROM obligations o JOIN messages m ON m.id = o.evidence_message_id WHERE o.id = ?1",
        [](const Stmt& row) -> Result<EvidenceSender> {
          auto from = row::required_text(row, 0);
          if (!from) return fail(from.error());
          return EvidenceSender{.from_email = std::move(*from),
                                .from_name = row.text(1),
                                .direction = row.text(2),
                                .to_emails = row.text(3)};
        },
        id.view());
  });
}

// Both rows get the same timestamp, so promoted_at equals the filing's time. Ageing passes over
// promoted obligations.
Status mark_promoted(Store& store, const ObligationId& id, std::string_view task_id) {
  const std::string now = now_iso();
  return ledger_access::writer(store, [&](Conn& conn) -> Status {
    auto promoted = conn.run("UPDATE obligations SET promoted_task_id = ?2, promoted_at = ?3 WHERE id = ?1",
                             id.view(), task_id, now);
    if (!promoted) return fail(promoted.error());
    auto filed = conn.run(
        "INSERT OR REPLACE INTO task_filings (task_id, obligation_id, filed_by, filed_version, at) "
        "VALUES (?1, ?2, 'person', NULL, ?3)",
        task_id, id.view(), now);
    if (!filed) return fail(filed.error());
    return {};
  });
}

}  // namespace ovel::store
