// Ledger entries: their JSON form, the row reader and the account-wide read
// (see entries.h).
#include "store/ledger/entries.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "store/ledger/access.h"
#include "store/mail/row.h"

namespace ovel::store {
namespace {

// Checks the column type before reading, so a NULL or a text fails with the column's index and
// name and never turns into the 0 of value_or. An integer is accepted as well, so a confidence
// stored as 1 reads as 1.0.
Result<double> required_number(const Stmt& row, int col) {
  const auto type = row.type(col);
  if (type != Stmt::Type::real && type != Stmt::Type::integer) {
    return fail(fmt::format("column {} ({}) is not a number", col, row.column_name(col)));
  }
  return row.real(col).value_or(0);
}

}  // namespace

// Nothing ties this list to the struct at compile time: a field added to LedgerEntry stays out of
// the JSON until it gets a line here.
void to_json(text::Json& j, const LedgerEntry& e) {
  j = text::Json::object();
  j["id"] = e.id;
  j["chainId"] = e.chain_id;
  j["chainTitle"] = text::nullable(e.chain_title);
  j["evidenceSubject"] = text::nullable(e.evidence_subject);
  j["actionText"] = e.action_text;
  j["evidenceQuote"] = e.evidence_quote;
  j["evidenceMessageId"] = e.evidence_message_id;
  j["evidenceFrom"] = text::nullable(e.evidence_from);
  j["owedBy"] = e.owed_by;
  j["ballInCourt"] = e.ball_in_court;
  j["dueRaw"] = text::nullable(e.due_raw);
  j["dueAt"] = text::nullable(e.due_at);
  j["dueTrust"] = e.due_trust;
  j["dueAtSource"] = e.due_at_source;
  j["addressed"] = e.addressed;
  j["confidence"] = e.confidence;
  j["firstSeenAt"] = e.first_seen_at;
  j["lastSeenAt"] = e.last_seen_at;
  j["promotedTaskId"] = text::nullable(e.promoted_task_id);
  j["promotedAt"] = text::nullable(e.promoted_at);
  j["promotedBy"] = text::nullable(e.promoted_by);
  j["standing"] = text::nullable(e.standing);
}

// None is left out of the loop because it is the answer when nothing matches. A new source has to
// be added to the list, or its stored word reads as None.
obligations::DueSource due_source(std::string_view stored) {
  using obligations::DueSource;
  for (DueSource s : {DueSource::Explicit, DueSource::Relative, DueSource::Weekday, DueSource::MonthEnd}) {
    if (stored == obligations::as_str(s)) return s;
  }
  return DueSource::None;
}

Result<LedgerEntry> read_ledger_entry(const Stmt& row, std::string_view now) {
  LedgerEntry e;
  std::string id;
  std::string chain;
  std::string due_source_text;
  // The numbers are positions in the select list of kLedgerSelect, so a column inserted there
  // shifts them here. Columns 15 and 17 are COALESCEd in the select and cannot be NULL. The id,
  // the chain and the due source go through locals because their fields are not plain strings.
  if (auto s = ledger_access::required_texts(
          row, {{0, &id}, {1, &chain}, {3, &e.action_text}, {4, &e.evidence_quote}, {5, &e.evidence_message_id},
                {6, &e.owed_by}, {7, &e.ball_in_court}, {10, &e.first_seen_at}, {11, &e.last_seen_at},
                {15, &e.addressed}, {17, &due_source_text}});
      !s) {
    return fail(s.error());
  }
  auto confidence = required_number(row, 9);
  if (!confidence) return fail(confidence.error());
  e.id = ObligationId(std::move(id));
  e.chain_id = ChainId(std::move(chain));
  e.chain_title = row.text(2);
  e.due_raw = row.text(8);
  e.confidence = *confidence;
  e.promoted_task_id = row.text(12);
  e.promoted_at = row.text(13);
  e.due_at = row.text(14);
  e.evidence_subject = row.text(16);
  e.promoted_by = row.text(18);
  e.evidence_from = row.text(19);
  // Grades the due_at read just above, so it has to stay below that assignment.
  e.due_trust = obligations::DueTrust::of(e.due_at, now);
  e.due_at_source = due_source(due_source_text);
  return e;
}

// The statement text is put together once and kept. The pieces join without a separator because
// kLedgerSelect ends in a space and kLedgerOrder begins with one.
Result<std::vector<LedgerEntry>> ledger_rows(Conn& conn, const AccountId& account, std::string_view now) {
  static const std::string kSql = fmt::format("{}WHERE o.account = ?1{}", kLedgerSelect, kLedgerOrder);
  return ledger_access::all_rows<LedgerEntry>(
      conn, kSql, [&](const Stmt& row) { return read_ledger_entry(row, now); }, account.view());
}

void fold_standings(std::vector<LedgerEntry>& entries, const DecisionMap& map) {
  for (LedgerEntry& e : entries) e.standing = standing_in(map, e.id);
}

// The standing comes from the decision log and not from the select, so both the filter and the
// limit are applied here instead of in SQL. With five rows, two of them settled, and a limit of 3,
// the three open ones are returned; cutting to three first could lose some of them.
Result<std::vector<LedgerEntry>> ledger(Store& store, const AccountId& account, bool include_settled,
                                        std::size_t limit) {
  // Taken once, so that all rows are graded against the same instant.
  const std::string now = now_iso();
  auto entries = ledger_access::reader(store, [&](Conn& conn) { return ledger_rows(conn, account, now); });
  if (!entries) return fail(entries.error());
  auto map = decision_logs(store, account);
  if (!map) return fail(map.error());
  fold_standings(*entries, *map);
  if (!include_settled) std::erase_if(*entries, [](const LedgerEntry& e) { return !e.open(); });
  // The size test is needed because resize() also grows: without it a limit above the size would
  // pad the list with default entries.
  if (entries->size() > limit) entries->resize(limit);
  return entries;
}

}  // namespace ovel::store
