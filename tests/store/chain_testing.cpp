// Rows for the chain and ledger tests (see chain_testing.h).
#include "chain_testing.h"

#include <stdexcept>

namespace ovel::store::testing {
namespace {

void must(const Result<std::int64_t>& r) {
  if (!r) throw std::runtime_error(r.error());
}

}  // namespace

void insert(Conn& conn, const Mail& m) {
  must(conn.run("INSERT INTO messages (id, account, thread_id, subject, from_email, to_emails, cc_emails, "
                "received_at, snippet, body, first_seen_at, direction, noise_class, chain_id) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?8, ?11, ?12, ?13)",
                m.id, m.account, m.thread, m.subject, m.from, m.to, m.cc, m.received, m.snippet, m.body,
                m.direction, m.noise_class, m.chain_id));
}

void insert(Conn& conn, const Obligation& o) {
  must(conn.run("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, "
                "promoted_task_id, promoted_at, addressed, due_at_source) "
                "VALUES (?1, ?2, ?3, ?4, 'the quote', ?5, 'me@founder.example', 'me', 0.8, ?6, ?7, ?8, ?9, "
                "'directly', 'none')",
                o.id, o.account, o.chain_id, o.action, o.evidence_message_id, o.first_seen, o.last_seen,
                o.promoted_task_id, o.promoted_at));
}

void decide(Conn& conn, std::string_view obligation_id, std::string_view verdict, std::string_view source,
            std::string_view at, std::optional<std::string_view> note) {
  must(conn.run("INSERT INTO obligation_decisions (obligation_id, verdict, source, note, at) "
                "VALUES (?1, ?2, ?3, ?4, ?5)",
                obligation_id, verdict, source, note, at));
}

void file(Conn& conn, std::string_view task_id, std::string_view obligation_id, std::string_view filed_by,
          std::optional<std::string_view> undone_at) {
  must(conn.run("INSERT INTO task_filings (task_id, obligation_id, filed_by, at, undone_at, undone_reason) "
                "VALUES (?1, ?2, ?3, '2026-02-02T09:00:00.000Z', ?4, CASE WHEN ?4 IS NULL THEN NULL "
                "ELSE 'person' END)",
                task_id, obligation_id, filed_by, undone_at));
}

}  // namespace ovel::store::testing
