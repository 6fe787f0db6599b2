// Re-attribution of questions and promises, and a chain's open actions (see
// reattribute.h).
#include "store/ledger/reattribute.h"

#include <optional>

#include "noise/machine.h"
#include "obligations/debtor.h"
#include "store/ledger/access.h"
#include "store/ledger/ball.h"
#include "store/ledger/decisions.h"
#include "store/mail/message.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// One obligation and its evidence message, as both passes read them.
struct Candidate {
  // Both passes fill this by column position, so each SELECT must yield these eight values in this
  // order.
  std::string id;
  std::string owed_by;
  std::string ball;
  std::string quote;
  std::string action;
  std::string from_email;
  // Stays nullopt when the column is NULL. The promise pass selects NULL for both recipient
  // columns, since it never asks who received the message.
  std::optional<std::string> to_emails;
  std::optional<std::string> cc_emails;
};

// The new debtor and ball of one row.
struct Change {
  std::string id;
  std::string owed_by;
  // A view, not a copy, of what ball_for answered. The candidates' own ball strings are never
  // moved from, and the candidate rows live in the calling pass until apply has returned.
  std::string_view ball;
  // Bound as ?4 and compared in the WHERE clause, so the update matches nothing once the debtor
  // differs. A NULL debtor is held here as "".
  std::string owed_by_as_read;
};

// Starts with AND and names the alias o, so it can only be appended to a query that already ends
// in a WHERE condition over obligations o. A person's "open" ruling excludes the row just as a
// "done" does.
constexpr std::string_view kNoPersonRuling =
    " AND NOT EXISTS (SELECT 1 FROM obligation_decisions d WHERE d.obligation_id = o.id AND d.source = 'person')";

Result<std::vector<Candidate>> candidates(Store& store, const std::string& sql) {
  return ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<Candidate>(conn, sql, [](const Stmt& row) -> Result<Candidate> {
      // NULL becomes "" for the first six columns; only the recipient lists keep the difference.
      return Candidate{.id = row.text(0).value_or(""),
                       .owed_by = row.text(1).value_or(""),
                       .ball = row.text(2).value_or(""),
                       .quote = row.text(3).value_or(""),
                       .action = row.text(4).value_or(""),
                       .from_email = row.text(5).value_or(""),
                       .to_emails = row.text(6),
                       .cc_emails = row.text(7)};
    });
  });
}

// Writes the changes in one transaction; each update only while the debtor
// is still the one read.
Result<std::int64_t> apply(Store& store, const std::vector<Change>& changes, std::string_view sql,
                           std::stop_token stop) {
  // A run with nothing to correct returns before it asks for the writer's lock.
  if (changes.empty()) return std::int64_t{0};
  // Declared before the transaction so that it is destroyed after it: on an early return the
  // transaction ends while the lock is still held.
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  auto tx = Tx::write(guard->conn());
  if (!tx) return fail(tx.error());
  auto update = tx->conn().prepare(sql);
  if (!update) return fail(update.error());
  std::int64_t changed = 0;
  for (const Change& c : changes) {
    // The bind order fixes the numbering for both callers' SQL: ?1 id, ?2 new debtor, ?3 ball, ?4
    // debtor as read. The one prepared statement is reset before each row's values are bound.
    update->reset().bind_all(c.id, c.owed_by, c.ball, c.owed_by_as_read);
    if (auto ran = update->run(); !ran) return fail(ran.error());
    // Read straight after the run, because it reports the latest statement only. It adds 0 when
    // the debtor no longer matched ?4.
    changed += tx->conn().changes();
  }
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return changed;
}

std::string lower_trimmed(std::string_view s) { return text::to_lower(text::trim(s)); }

// The debtor is out of place for a question: the sender asked it of
// themself, or the message lists recipients and the debtor is none of them.
bool out_of_place(const Candidate& c, const noise::Owner& owner) {
  std::vector<std::string> recipients = split(c.to_emails);
  for (std::string& cc : split(c.cc_emails)) recipients.push_back(std::move(cc));
  // Without a recipient list nobody but the sender could be shown to be a party, so the stranger
  // test is skipped and only the sender test decides.
  if (!recipients.empty()) {
    obligations::Participants participants;
    for (const std::string& r : recipients) participants.insert(bare_address(r));
    // The sender is a party too, which leaves a debtor equal to the sender to the same_person test
    // below.
    participants.insert(text::to_lower_ascii(text::trim(c.from_email)));
    if (obligations::owed_by_a_stranger(c.owed_by, participants, owner)) return true;
  }
  return obligations::same_person(c.owed_by, c.from_email);
}

}  // namespace

Result<std::int64_t> reattribute_questions(Store& store, const noise::Owner& owner, std::stop_token stop) {
  // front() on an empty list is undefined, so this check has to come first.
  if (owner.addresses().empty()) return std::int64_t{0};
  const std::string& founder = owner.addresses().front();
  // The join leaves out obligations whose evidence message is not in messages. The LIKE also drops
  // a NULL debtor or a bare name without "@", which is why owed_by needs no COALESCE here.
  auto rows = candidates(store, std::string("SELECT o.id, o.owed_by, COALESCE(o.ball_in_court, ''), o.evidence_quote, "
                                            "o.action_text, m.from_email, m.to_emails, m.cc_emails "
                                            "FROM obligations o JOIN messages m ON m.id = o.evidence_message_id "
                                            "WHERE o.owed_by LIKE '%@%'") +
                                    std::string(kNoPersonRuling));
  if (!rows) return fail(rows.error());
  std::vector<Change> changes;
  for (Candidate& c : *rows) {
    // Once a row is re-attributed its debtor is on the founder's side, so a second run stops at
    // this test.
    if (obligations::owes_from(c.owed_by, owner) != obligations::Side::Them) continue;
    // In a message the founder wrote, the reader being asked is somebody else.
    if (owner.is_me(lower_trimmed(c.from_email))) continue;
    if (!obligations::asks_the_reader(c.quote, c.action)) continue;
    if (!out_of_place(c, owner)) continue;
    changes.push_back({.id = std::move(c.id),
                       .owed_by = founder,
                       .ball = ball_for(founder, c.ball, owner),
                       .owed_by_as_read = std::move(c.owed_by)});
  }
  return apply(store, changes, "UPDATE obligations SET owed_by = ?2, ball_in_court = ?3 WHERE id = ?1 AND owed_by = ?4",
               std::move(stop));
}

Result<std::int64_t> reattribute_promises(Store& store, const noise::Owner& owner, std::stop_token stop) {
  if (owner.addresses().empty()) return std::int64_t{0};
  const std::string& founder = owner.addresses().front();
  // Here the filter is on the sender, not the debtor: a promise with a NULL debtor or a bare name
  // is still a candidate.
  auto rows = candidates(store, std::string("SELECT o.id, COALESCE(o.owed_by, ''), COALESCE(o.ball_in_court, ''), "
                                            "o.evidence_quote, o.action_text, m.from_email, NULL, NULL "
                                            "FROM obligations o JOIN messages m ON m.id = o.evidence_message_id "
                                            "WHERE COALESCE(m.from_email, '') LIKE '%@%'") +
                                    std::string(kNoPersonRuling));
  if (!rows) return fail(rows.error());
  std::vector<Change> changes;
  for (Candidate& c : *rows) {
    if (!obligations::speaker_commits(c.quote, c.action)) continue;
    std::string debtor;
    if (owner.is_me(lower_trimmed(c.from_email))) {
      // Judged by side, not by string: a promise already recorded under another of the founder's
      // addresses is left as it is.
      if (obligations::owes_from(c.owed_by, owner) == obligations::Side::Me) continue;
      debtor = founder;
    } else {
      const std::string_view sender = text::trim(c.from_email);
      if (obligations::same_person(c.owed_by, c.from_email) || noise::machine_sender(sender)) continue;
      debtor = std::string(sender);
    }
    // Worked out before the push: the initializer moves debtor into owed_by before it would reach
    // ball.
    const std::string_view ball = ball_for(debtor, c.ball, owner);
    changes.push_back(
        {.id = std::move(c.id), .owed_by = std::move(debtor), .ball = ball, .owed_by_as_read = std::move(c.owed_by)});
  }
  // In SQL, NULL = '' is not true. Without the COALESCE a row whose debtor was NULL, read as "",
  // would never be updated.
  return apply(store, changes,
               "UPDATE obligations SET owed_by = ?2, ball_in_court = ?3 WHERE id = ?1 AND COALESCE(owed_by, '') = ?4",
               std::move(stop));
}

Result<std::vector<std::string>> open_actions_on_chain(Store& store, const text::ChainId& chain) {
  return ledger_access::reader(store, [&](Conn& conn) -> Result<std::vector<std::string>> {
    struct Row {
      std::string id;
      std::string action;
    };
    auto rows = ledger_access::all_rows<Row>(
        conn, "SELECT id, action_text FROM obligations WHERE chain_id = ?1",
        [](const Stmt& row) -> Result<Row> { return Row{row.text(0).value_or(""), row.text(1).value_or("")}; },
        chain.view());
    if (!rows) return fail(rows.error());
    std::vector<std::string> out;
    for (Row& r : *rows) {
      // One lookup per obligation, on the same reader connection as the list itself.
      auto s = standing(conn, ObligationId(r.id));
      if (!s) return fail(s.error());
      // The outer result is the failure, the inner optional the absence of decisions; absence
      // counts as open.
      if (!*s || (*s)->verdict == Verdict::open) out.push_back(std::move(r.action));
    }
    return out;
  });
}

}  // namespace ovel::store
