// Rows put straight into an index (see index_rows.h).
#include "index_rows.h"

#include <fmt/format.h>

#include "store_testing.h"

namespace ovel::store::testing {

// Resolves every cell of the row through or_else(): a set value or an explicit NULL is kept, and
// an unset cell takes the fallback named here, or NULL where none is named.
void insert(Conn& conn, const MessageRow& m) {
  // Worked out once because first_seen_at falls back on it too. A test that sets received_at to
  // NULL and leaves first_seen_at unset therefore gets NULL in both.
  const std::optional<std::string> received = m.received_at.or_else("2026-03-01T09:00:00.000Z");
  // The arguments are bound by position, ?1 to ?30, so they have to follow the column list
  // exactly. Most are text, and SQLite would store two swapped ones without complaint.
  run(conn,
      "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, from_name, to_emails, "
      "cc_emails, received_at, snippet, body, body_stored_at, server_body_state, body_purged_at, "
      "detail_fetched_at, is_read, is_starred, has_attachments, importance, intent, urgency, needs_reply, "
      "analysis_summary, first_seen_at, direction, noise_class, body_html, bulk, gmail_category) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, "
      "?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30)",
      m.id, m.account.or_else("acct"), m.thread_id.or_else(m.id), m.chain_id.or_else(), m.subject.or_else(),
      m.from_email.or_else("sender@example.com"), m.from_name.or_else(), m.to_emails.or_else(),
      m.cc_emails.or_else(), received, m.snippet.or_else(), m.body.or_else(), m.body_stored_at.or_else(),
      m.server_body_state.or_else(), m.body_purged_at.or_else(), m.detail_fetched_at.or_else(),
      m.is_read.or_else(0), m.is_starred.or_else(0), m.has_attachments.or_else(0), m.importance.or_else(),
      m.intent.or_else(), m.urgency.or_else(), m.needs_reply.or_else(), m.analysis_summary.or_else(),
      m.first_seen_at.or_else(received), m.direction.or_else(), m.noise_class.or_else(), m.body_html.or_else(),
      m.bulk.or_else(), m.gmail_category.or_else());
}

// An empty key is replaced by the id, so chains with different ids get different keys unless a
// test gives them one. The plain optionals have no unset state: empty is stored as NULL.
void insert(Conn& conn, const ChainRow& c) {
  run(conn,
      "INSERT INTO chains (id, account, key, title, message_count, first_message_at, last_message_at, summary, "
      "summary_through_at, summary_model, summary_updated_at, summarised_count, extracted_through_at, "
      "extracted_at, extracted_model) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)",
      c.id, c.account, c.key.empty() ? c.id : c.key, c.title, c.message_count, c.first_message_at,
      c.last_message_at, c.summary, c.summary_through_at, c.summary_model, c.summary_updated_at,
      c.summarised_count, c.extracted_through_at, c.extracted_at, c.extracted_model);
}

void insert(Conn& conn, const SpamRow& s) {
  run(conn,
      "INSERT INTO spam_messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
      "is_read, has_attachments) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      s.id, s.account, s.thread_id, s.subject, s.from_email, s.from_name, s.received_at, s.snippet, s.is_read,
      s.has_attachments);
}

// Whole hours are carried over: minute(75) is 10:15. The result is a valid time for n from 0 to
// 899, which is 23:59. The fixed width makes text order equal to time order.
std::string minute(int n) { return fmt::format("2026-03-01T{:02}:{:02}:00.000Z", 9 + n / 60, n % 60); }

}  // namespace ovel::store::testing
