// The ledger: the obligations of one account namespace as the founder and the
// rest of the system read them.
//
// Each obligation row is joined with its conversation's title, its evidence
// message's subject and the filing that put it on the task list, graded for
// the trust of its due date against one present instant, and given the
// standing folded from the decision log. Nothing of that grade or standing is
// stored. The ledger order is: dated entries first, earliest due first (due
// instants are all written in the store's one form, so text order is time
// order); then undated ones; among equal due values the conversation with the
// most recent message first, the entry's own first-seen time standing in for a
// chain row that is gone; last, the id ascending.
//
// The select, its row reader and the standing fold are shared with the
// single-obligation read (detail.h) and the paged views, so an entry means the
// same thing wherever it comes from.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/due.h"
#include "obligations/due_trust.h"
#include "store/ledger/decisions.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

using text::ChainId;

struct LedgerEntry {
  ObligationId id;
  ChainId chain_id;
  std::optional<std::string> chain_title;       // none: chain row gone or untitled
  std::optional<std::string> evidence_subject;  // none: message not in the index, or no subject
  std::string action_text;
  std::string evidence_quote;
  std::string evidence_message_id;
  // The evidence message's sender as stored; none: message not in the index.
  // It tells what the founder wrote (their own promise) from what they were
  // asked, which the front end compares with the founder's addresses.
  std::optional<std::string> evidence_from;
  std::string owed_by;
  std::string ball_in_court;  // "me", "them" or "shared"
  std::optional<std::string> due_raw;
  std::optional<std::string> due_at;
  obligations::DueTrust due_trust = obligations::DueTrust::None;
  obligations::DueSource due_at_source = obligations::DueSource::None;
  std::string addressed;  // "unknown" where the column is NULL
  double confidence = 0;
  std::string first_seen_at;
  std::string last_seen_at;
  std::optional<std::string> promoted_task_id;
  std::optional<std::string> promoted_at;
  // None while not promoted; else the filing's filed_by, "person" when the
  // task has no filing row.
  std::optional<std::string> promoted_by;
  std::optional<Standing> standing;  // none: no readable decision

  // Open: no standing, or a standing whose verdict is open. Promotion alone
  // does not close an entry.
  bool open() const { return !standing || !standing->settled(); }

  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

// The front end's form: 22 keys in the order of the fields ("id", "chainId",
// "chainTitle", "evidenceSubject", "actionText", "evidenceQuote",
// "evidenceMessageId", "evidenceFrom", "owedBy", "ballInCourt", "dueRaw", "dueAt",
// "dueTrust", "dueAtSource", "addressed", "confidence", "firstSeenAt",
// "lastSeenAt", "promotedTaskId", "promotedAt", "promotedBy", "standing"),
// every key present, an absent value null.
void to_json(text::Json& j, const LedgerEntry& e);

// The stored due_at_source text: exactly "explicit", "relative", "weekday" or
// "month_end"; anything else ("none", "Weekday", "month-end") is none.
obligations::DueSource due_source(std::string_view stored);

// The select of one ledger entry per row, up to and without its WHERE: the
// twenty columns read_ledger_entry() reads, from obligations o joined with
// chains c, messages m and task_filings f. Append a condition on o and, for a
// list, kLedgerOrder.
inline constexpr std::string_view kLedgerSelect =
    "SELECT o.id, o.chain_id, c.title, o.action_text, o.evidence_quote, o.evidence_message_id, o.owed_by, "
    "o.ball_in_court, o.due_raw, o.confidence, o.first_seen_at, o.last_seen_at, o.promoted_task_id, "
    "o.promoted_at, o.due_at, COALESCE(o.addressed, 'unknown'), m.subject, COALESCE(o.due_at_source, 'none'), "
    "CASE WHEN o.promoted_task_id IS NULL THEN NULL ELSE COALESCE(f.filed_by, 'person') END, m.from_email "
    "FROM obligations o "
    "LEFT JOIN chains c ON c.id = o.chain_id "
    "LEFT JOIN messages m ON m.id = o.evidence_message_id "
    "LEFT JOIN task_filings f ON f.task_id = o.promoted_task_id ";
inline constexpr std::string_view kLedgerOrder =
    " ORDER BY (o.due_at IS NULL), o.due_at ASC, COALESCE(c.last_message_at, o.first_seen_at) DESC, o.id ASC";

// The entry of a row selected with kLedgerSelect, its due graded against
// `now` (RFC 3339), standing none. A NULL where text is required, or a
// confidence that is not a number, fails with the reason.
[[nodiscard]] Result<LedgerEntry> read_ledger_entry(const Stmt& row, std::string_view now);

// Every entry of the account in ledger order, graded against `now`, standing
// none: the ledger rows before the decisions are folded in. The first row
// that cannot be read fails the read.
[[nodiscard]] Result<std::vector<LedgerEntry>> ledger_rows(Conn& conn, const AccountId& account,
                                                           std::string_view now);

// Sets each entry's standing from the map (none where it has no list).
void fold_standings(std::vector<LedgerEntry>& entries, const DecisionMap& map);

// The account's ledger in ledger order, at most `limit` entries; without
// `include_settled` only open entries are kept, and the limit counts those.
// Callers that want every entry pass SIZE_MAX. The rows and the decision map
// are two reads, each with its own hold: a decision written between them shows
// in the standing of an entry read before it.
[[nodiscard]] Result<std::vector<LedgerEntry>> ledger(Store& store, const AccountId& account,
                                                      bool include_settled, std::size_t limit);

}  // namespace ovel::store
