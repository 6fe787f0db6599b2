// Task filing records (see filings.h).
#include "store/ledger/filings.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <utility>

#include "store/ledger/access.h"
#include "store/mail/row.h"

namespace ovel::store {
namespace {

// Keeps an obligation's promotion columns and its task's task_filings row in step. record_filing
// claims the obligation first and touches the row only if that claim changed something;
// undo_filing looks up whether the row is a link, clears promotions, then stamps the row. The
// Store& overloads wrap the Conn& ones in a transaction, while the reads take a reader hold and
// build their results from single selects, with ovel_filings_standing adding a decision read per
// filing. The names in this array are indexed by FiledBy's value, so their order has to match the
// enum's.
constexpr std::array<std::string_view, 3> kFiledByNames = {"person", "ovel", "ovel_link"};

// The filer of the task's row while it stands (not undone); none without one.
Result<std::optional<FiledBy>> standing_filer(Conn& conn, std::string_view task_id) {
  auto by = conn.scalar<std::string>("SELECT filed_by FROM task_filings WHERE task_id = ?1 AND undone_at IS NULL",
                                     task_id);
  // There are two layers here: an error means the read failed, an empty optional means no standing
  // row. An undone row is filtered out by the query, so a founder's filing that was undone no
  // longer stops a link from replacing it.
  if (!by) return fail(by.error());
  if (!*by) return std::optional<FiledBy>{};
  return std::optional<FiledBy>(FiledBy::read(**by));
}

}  // namespace

// Because unknown text falls through to person, record_filing treats a standing row with an
// unrecognised filer as the founder's and will not let a link overwrite it.
FiledBy FiledBy::read(std::string_view stored) {
  if (stored == "ovel") return FiledBy::ovel;
  if (stored == "ovel_link") return FiledBy::ovel_link;
  return FiledBy::person;
}

// The enum value is the array index, so ovel_link, value 2, gives the third name. An enumerator
// added without a name would make at() throw.
std::string_view FiledBy::name() const { return kFiledByNames.at(value_); }

Result<bool> record_filing(Conn& conn, const ObligationId& id, std::string_view task_id, FiledBy filed_by,
                           std::optional<std::string_view> filed_version) {
  // The claim on the obligation and the filing row must commit or roll back together, and this
  // form leaves both to the caller.
  assert(conn.in_transaction());
  const std::string now = now_iso();
  // The IS NULL test makes check and claim one statement, so no separate read is needed. A count
  // of 0 covers a missing obligation and one already promoted, even to this same task.
  auto promoted = conn.run(
      "UPDATE obligations SET promoted_task_id = ?2, promoted_at = ?3 WHERE id = ?1 AND promoted_task_id IS NULL",
      id.view(), task_id, now);
  if (!promoted) return fail(promoted.error());
  if (*promoted == 0) return false;  // changed nothing

  // Only a link asks who holds the task; a person or ovel filing replaces whatever row is there.
  // With no standing row the optional is empty, compares unequal to person, and the insert goes
  // ahead.
  if (filed_by == FiledBy::ovel_link) {
    auto filer = standing_filer(conn, task_id);
    if (!filer) return fail(filer.error());
    if (*filer == FiledBy::person) return true;  // the founder's row stays the task's
  }
  // The undone columns are left out of the list, so a replaced row starts again with their
  // defaults instead of carrying over an earlier undo.
  auto filed = conn.run(
      "INSERT OR REPLACE INTO task_filings (task_id, obligation_id, filed_by, filed_version, at) "
      "VALUES (?1, ?2, ?3, ?4, ?5)",
      task_id, id.view(), filed_by.name(), filed_version, now);
  if (!filed) return fail(filed.error());
  return true;
}

Result<bool> record_filing(Store& store, const ObligationId& id, std::string_view task_id, FiledBy filed_by,
                           std::optional<std::string_view> filed_version) {
  return ledger_access::transaction(
      store, [&](Conn& conn) { return record_filing(conn, id, task_id, filed_by, filed_version); });
}

Status undo_filing(Conn& conn, std::string_view task_id, std::string_view reason) {
  assert(conn.in_transaction());
  // A link clears its own obligation only; anything else every obligation on the task.
  auto linked = conn.scalar<std::string>(
      "SELECT obligation_id FROM task_filings WHERE task_id = ?1 AND filed_by = 'ovel_link'", task_id);
  if (!linked) return fail(linked.error());
  // If the row is not a link, or there is none, ?2 is NULL and the id test passes for every
  // obligation on the task. With A and B both promoted to one task, a link row for A clears only
  // A, while an ovel row for A clears both. The lookup does not filter on undone_at, so undoing a
  // link twice still leaves B alone.
  auto cleared = conn.run(
      "UPDATE obligations SET promoted_task_id = NULL, promoted_at = NULL "
      "WHERE promoted_task_id = ?1 AND (?2 IS NULL OR id = ?2)",
      task_id, *linked);
  if (!cleared) return fail(cleared.error());
  auto undone = conn.run(
      "UPDATE task_filings SET undone_at = ?2, undone_reason = ?3 WHERE task_id = ?1 AND undone_at IS NULL",
      task_id, now_iso(), reason);
  if (!undone) return fail(undone.error());
  return {};
}

Status undo_filing(Store& store, std::string_view task_id, std::string_view reason) {
  return ledger_access::transaction(store, [&](Conn& conn) { return undo_filing(conn, task_id, reason); });
}

Result<std::optional<TaskFiling>> task_filing(Store& store, std::string_view task_id) {
  return ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::first_row(
        conn,
        "SELECT task_id, obligation_id, filed_by, filed_version, at, undone_at, undone_reason "
        "FROM task_filings WHERE task_id = ?1",
        [](const Stmt& row) -> Result<TaskFiling> {
          std::string obligation_id;
          std::string filed_by;
          TaskFiling f;
          // Columns 3, 5 and 6 are not in the required list because they may be NULL; they go into
          // optional fields below.
          if (auto s = ledger_access::required_texts(row, {{0, &f.task_id}, {1, &obligation_id}, {2, &filed_by}, {4, &f.at}}); !s) {
            return fail(s.error());
          }
          f.obligation_id = ObligationId(std::move(obligation_id));
          f.filed_by = FiledBy::read(filed_by);
          f.filed_version = row.text(3);
          f.undone_at = row.text(5);
          f.undone_reason = row.text(6);
          return f;
        },
        task_id);
  });
}

Result<std::uint64_t> ovel_filings_since(Store& store, std::string_view since) {
  return ledger_access::reader(store, [&](Conn& conn) -> Result<std::uint64_t> {
    auto n = conn.scalar<std::uint64_t>("SELECT COUNT(*) FROM task_filings WHERE filed_by = 'ovel' AND at >= ?1",
                                        since);
    if (!n) return fail(n.error());
    return n->value_or(0);
  });
}

Result<std::vector<OvelFiling>> ovel_filings_standing(Store& store) {
  auto filings = ledger_access::reader(store, [&](Conn& conn) {
    // The join matches both the obligation id and its promoted task, so a row drops out once its
    // obligation has been cleared or promoted to another task, even if the row itself was never
    // undone.
    return ledger_access::all_rows<OvelFiling>(
        conn,
        "SELECT f.task_id, f.obligation_id, f.filed_by, f.filed_version, o.action_text, o.evidence_quote "
        "FROM task_filings f "
        "JOIN obligations o ON o.id = f.obligation_id AND o.promoted_task_id = f.task_id "
        "WHERE f.filed_by IN ('ovel', 'ovel_link') AND f.undone_at IS NULL "
        "ORDER BY f.at",
        [](const Stmt& row) -> Result<std::optional<OvelFiling>> {
          std::string obligation_id;
          std::string filed_by;
          OvelFiling f;
          if (auto s = ledger_access::required_texts(row, {{0, &f.task_id}, {1, &obligation_id}, {2, &filed_by},
                                            {4, &f.action_text}, {5, &f.evidence_quote}});
              !s) {
            return fail(s.error());
          }
          f.filed_by = FiledBy::read(filed_by);
          if (f.filed_by == FiledBy::person) return std::optional<OvelFiling>{};
          f.obligation_id = ObligationId(std::move(obligation_id));
          f.filed_version = row.text(3);
          return std::optional<OvelFiling>(std::move(f));
        });
  });
  if (!filings) return fail(filings.error());
  for (OvelFiling& f : *filings) {
    auto log = decisions(store, f.obligation_id);
    if (!log) return fail(log.error());
    // Any person ruling in the log sets the flag, not just the latest one, so a later decision
    // from another source does not clear it.
    f.person_ruled = std::ranges::any_of(*log, [](const Decision& d) { return d.source == Source::person; });
  }
  return filings;
}

Result<std::optional<TaskObligation>> obligation_for_task(Store& store, std::string_view task_id) {
  return ledger_access::reader(store, [&](Conn& conn) {
    // The filer comes from the task's row, not from the obligation returned. If the founder filed
    // the task for A and B was linked to it later, the result is B with "person".
    return ledger_access::first_row(
        conn,
        "SELECT o.id, COALESCE(f.filed_by, 'person') FROM obligations o "
        "LEFT JOIN task_filings f ON f.task_id = o.promoted_task_id "
        "WHERE o.promoted_task_id = ?1 ORDER BY o.promoted_at DESC LIMIT 1",
        [](const Stmt& row) -> Result<TaskObligation> {
          TaskObligation t;
          std::string id;
          if (auto s = ledger_access::required_texts(row, {{0, &id}, {1, &t.filed_by}}); !s) return fail(s.error());
          t.obligation_id = ObligationId(std::move(id));
          return t;
        },
        task_id);
  });
}

}  // namespace ovel::store
