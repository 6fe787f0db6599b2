// Rows for the chain and ledger tests (see chain_testing.h).
#include "chain_testing.h"

#include <fmt/format.h>

#include "store_testing.h"

namespace ovel::store::testing {

// Builds the rows the chain tests work on and reads the resulting chains back as ids. Messages
// start from the defaults filled in here; obligations, rulings and filings go in through plain
// INSERT statements. Messages must be stored before rebuild() runs, since it makes chains from the
// mail it finds.
MessageRow partner_note(MessageRow row) {
  row.thread_id.fill("t1");
  row.from_email.fill("ann@partner.example");
  row.to_emails.fill("me@founder.example");
  row.received_at.fill("2026-02-01T10:00:00.000Z");
  row.snippet.fill("a few words");
  row.direction.fill("in");
  row.noise_class.fill("human");
  return row;
}

// Two-digit padding keeps these strings in time order when compared as text: at(3) is
// 2026-02-01T10:03:00.000Z. Minutes must stay within 0 to 59, as nothing carries into the hour.
std::string at(int minute) { return fmt::format("2026-02-01T10:{:02}:00.000Z", minute); }

ChainStats ChainTest::rebuild() {
  auto stats = reindex_chains(store());
  EXPECT_TRUE(stats) << stats.error();
  return stats.value_or(ChainStats{});
}

std::vector<std::string> ChainTest::ids(const Result<std::vector<StoredChain>>& chains) {
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that has a result.
  EXPECT_TRUE(chains) << chains.error();
  std::vector<std::string> out;
  if (chains) {
    for (const auto& c : *chains) out.push_back(c.id);
  }
  return out;
}

void insert(Conn& conn, const Obligation& o) {
  // Values bind by position, so a new column needs the same place in the column list and the
  // arguments.
  run(conn,
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, due_raw, due_at, due_at_source, confidence, first_seen_at, last_seen_at, promoted_task_id, "
      "promoted_at, addressed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
      o.id, o.account, o.chain_id, o.action, o.quote, o.evidence_message_id, o.owed_by, o.ball, o.due_raw, o.due_at,
      o.due_at_source, o.confidence, o.first_seen, o.last_seen, o.promoted_task_id, o.promoted_at, o.addressed);
}

void decide(Conn& conn, std::string_view obligation_id, std::string_view verdict, std::string_view source,
            std::string_view at, std::optional<std::string_view> note, bool housekeeping) {
  run(conn,
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, housekeeping, at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      obligation_id, verdict, source, note, housekeeping, at);
}

void file(Conn& conn, std::string_view task_id, std::string_view obligation_id, std::string_view filed_by,
          std::optional<std::string_view> undone_at) {
  // Parameter 4 is used twice: null leaves both undone columns NULL, while an instant also sets
  // the reason to 'person'.
  run(conn,
      "INSERT INTO task_filings (task_id, obligation_id, filed_by, at, undone_at, undone_reason) "
      "VALUES (?1, ?2, ?3, '2026-02-02T09:00:00.000Z', ?4, CASE WHEN ?4 IS NULL THEN NULL ELSE 'person' END)",
      task_id, obligation_id, filed_by, undone_at);
}

}  // namespace ovel::store::testing
