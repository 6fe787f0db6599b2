// Quests and their runs (see quests.h).
#include "store/assistant/quests.h"

#include <utility>

#include <fmt/format.h>

#include "quests/row.h"
#include "quests/state.h"
#include "store/assistant/one_statement.h"
#include "store/sentences.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::store {
namespace {

using quests::Quest;
using QuestStatus = quests::Status;

// Every quest read selects the same columns in the table's order, the ones
// quests::row reads.
std::string select_quests(std::string_view rest) {
  // `rest` is pasted into the text as it is, so it should hold only SQL written in this file;
  // values belong in ?1, ?2, ... and are bound when the statement runs.
  return fmt::format("SELECT {} FROM quests {}", quests::kColumns, rest);
}

// Formatted on the first call and kept for the life of the program, so the returned reference
// stays valid and later reads reuse the text. The language runs that first initialisation once
// even if threads race for it. of_account and due are built the same way.
const std::string& by_id() {
  static const std::string sql = select_quests("WHERE id = ?1");
  return sql;
}

// The IN test gives 0 for a quest still in play and 1 for an ended one, so ascending order puts
// the 0s first. A paused quest from Monday is listed before one finished that was created on
// Friday.
const std::string& of_account() {
  static const std::string sql =
      select_quests("WHERE account = ?1 ORDER BY (status IN ('done', 'stopped')) ASC, created_at DESC");
  return sql;
}

// SQLite puts a NULL next_at first: a quest with no time set is due before
// any dated one.
const std::string& due() {
  // A time equal to ?1 counts as due, and a lease ending exactly at ?1 counts as free. kLease
  // draws the same line, so a quest listed here is not refused over the boundary instant.
  static const std::string sql = select_quests(
      "WHERE status = 'running' AND (next_at IS NULL OR next_at <= ?1) "
      "AND (leased_until IS NULL OR leased_until <= ?1) ORDER BY next_at ASC LIMIT ?2");
  return sql;
}

// ?9 fills three columns, which makes next_at the creation time, so due() matches the quest from
// that instant on.
constexpr std::string_view kInsert =
    "INSERT INTO quests (id, account, title, goal, done_when, folder, status, budget_ms, max_runs, next_at, "
    "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'running', ?7, ?8, ?9, ?9, ?9)";

// The WHERE clause tests the lease in the same statement that takes it, so two callers cannot both
// win. With a lease until 10:05, a try at 10:04 changes no row and a try at 10:05 takes it.
constexpr std::string_view kLease =
    "UPDATE quests SET leased_until = ?3, updated_at = ?2 WHERE id = ?1 AND status = 'running' "
    "AND (leased_until IS NULL OR leased_until <= ?2)";

// NULL plus anything stays NULL: a quest with no time budget gets none.
constexpr std::string_view kExtend =
    "UPDATE quests SET budget_ms = budget_ms + ?2, max_runs = max_runs + ?3, updated_at = ?4 WHERE id = ?1";

constexpr std::string_view kStatusOf = "SELECT status FROM quests WHERE id = ?1";

// The columns differ in what a NULL does: a NULL ?3 clears the reason, while a NULL ?5 or ?7 keeps
// the stored finished_at or next_at. ?6 is true only for a resume and zeroes the failures. The
// lease is not touched, so a pause during a run leaves it to quest_record_run to free.
constexpr std::string_view kSetStatus =
    "UPDATE quests SET status = ?2, reason = ?3, updated_at = ?4, finished_at = COALESCE(?5, finished_at), "
    "failures = CASE WHEN ?6 THEN 0 ELSE failures END, next_at = COALESCE(?7, next_at) WHERE id = ?1";

constexpr std::string_view kRuns =
    "SELECT n, started_at, finished_at, ms, outcome, excerpt FROM quest_runs WHERE quest_id = ?1 "
    "ORDER BY n DESC LIMIT ?2";

constexpr std::string_view kInsertRun =
    "INSERT INTO quest_runs (quest_id, n, started_at, finished_at, ms, outcome, excerpt) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// Plain assignments without COALESCE: a NULL overwrites what was stored. The caller must pass the
// current value of each column it wants kept.
constexpr std::string_view kAfterRun =
    "UPDATE quests SET runs = ?2, failures = ?3, spent_ms = ?4, baton = ?5, status = ?6, reason = ?7, "
    "next_at = ?8, finished_at = ?9, leased_until = NULL, updated_at = ?10 WHERE id = ?1";

Quest read_quest(const Stmt& st) { return quests::row(st); }

// Reads by position, so the order must match the SELECT list of kRuns. A NULL becomes 0 or empty
// text, except in the excerpt, which stays absent.
quests::QuestRun read_run(const Stmt& st) {
  return quests::QuestRun{.n = static_cast<std::uint32_t>(st.int64(0).value_or(0)),
                          .started_at = st.text(1).value_or(std::string()),
                          .finished_at = st.text(2).value_or(std::string()),
                          .ms = static_cast<std::uint64_t>(st.int64(3).value_or(0)),
                          .outcome = st.text(4).value_or(std::string()),
                          .excerpt = st.text(5)};
}

// The quest by id through the connection in hand (the writer's, inside the
// run's transaction, so that it sees the transaction's own writes).
Result<std::optional<Quest>> quest_on(Conn& conn, std::string_view id) {
  auto st = conn.prepare(by_id());
  if (!st) return fail(st.error());
  st->bind_all(id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Quest>{};
  return std::optional<Quest>(read_quest(*st));
}

// A null pointer gives no text, which kAfterRun then writes as NULL, clearing the stored baton.
std::optional<std::string> baton_json(const agent_run::Baton* baton) {
  if (baton == nullptr) return std::nullopt;
  return text::dump_json(text::to_json(*baton));
}

}  // namespace

// The arguments follow ?1 to ?9 of kInsert in order. The empty stop token can never ask for a
// stop.
Status quest_insert(Store& store, const quests::NewQuest& q) {
  return detail::done(detail::write_one(store, {}, kInsert, q.id, q.account, q.title, q.goal, q.done_when, q.folder,
                                        q.budget_ms, q.max_runs, q.created_at));
}

Result<std::optional<Quest>> quest_get(Store& store, std::string_view id) {
  return detail::read_first(store, {}, by_id(), read_quest, id);
}

Result<std::vector<Quest>> quest_list(Store& store, std::string_view account) {
  return detail::read_all(store, {}, of_account(), read_quest, account);
}

// Only looks and takes nothing. Another caller may lease a listed quest before this one does, so
// the answer of quest_lease decides who runs it.
Result<std::vector<Quest>> quests_due(Store& store, std::string_view now, std::int64_t limit, std::stop_token stop) {
  return detail::read_all(store, std::move(stop), due(), read_quest, now, limit);
}

Result<bool> quest_lease(Store& store, std::string_view id, std::string_view now, std::string_view until,
                         std::stop_token stop) {
  auto changed = detail::write_one(store, std::move(stop), kLease, id, now, until);
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

Status quest_extend(Store& store, std::string_view id, std::uint64_t extra_ms, std::uint32_t extra_runs,
                    std::string_view now) {
  // `done` drops the number of changed rows, which is why an unknown id passes as success.
  return detail::done(detail::write_one(store, {}, kExtend, id, extra_ms, extra_runs, now));
}

Result<bool> quest_set_status(Store& store, std::string_view id, QuestStatus status,
                              std::optional<std::string_view> reason, std::string_view now) {
  // The guard lives to the end of the function, so no other holder of the lock can change the
  // status between the check below and the update.
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto stored_text = conn.scalar<std::string>(kStatusOf, id);
  if (!stored_text) return fail(stored_text.error());
  // The outer result holds a database failure and the inner optional a missing row; only the
  // second gets the sentence of its own.
  if (!*stored_text) return fail(fmt::format(sentence::kNoQuest, id));
  const QuestStatus stored = quests::status_from_text(**stored_text);
  // Done and stopped are final, and a quest already in the status stays.
  // That leaves paused and stuck as the only statuses a resume (a move to
  // running) can start from.
  if (quests::is_terminal(stored) || stored == status) return false;
  // Resuming a paused quest at 10:00 gives resumes true, next 10:00 and no finished time: failures
  // go to 0 and the quest is due at once. Stopping it at 10:00 gives only a finished time, so
  // next_at and failures stay as they were.
  const bool resumes = status == QuestStatus::running;
  const std::optional<std::string_view> finished =
      quests::is_terminal(status) ? std::optional<std::string_view>(now) : std::nullopt;
  const std::optional<std::string_view> next = resumes ? std::optional<std::string_view>(now) : std::nullopt;
  auto n = conn.run(kSetStatus, id, quests::status_text(status), reason, now, finished, resumes, next);
  if (!n) return fail(n.error());
  return true;
}

Result<std::vector<quests::QuestRun>> quest_runs(Store& store, std::string_view quest_id, std::int64_t limit) {
  return detail::read_all(store, {}, kRuns, read_run, quest_id, limit);
}

Result<std::optional<Quest>> quest_record_run(Store& store, std::string_view id, const FinishedRun& run,
                                              std::stop_token stop) {
  // The guard is declared before the transaction and so is destroyed after it: on an early return
  // the transaction ends while the lock is still held.
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());

  auto before = quest_on(conn, id);
  if (!before) return fail(before.error());
  if (!*before) return std::optional<Quest>{};
  const Quest& q = **before;

  // The counter is read inside this transaction and the same n goes into both the run row and
  // `runs`. A quest with 4 runs gets run number 5 and then stores 5.
  const std::uint32_t n = q.runs + 1;
  auto inserted = conn.run(kInsertRun, id, n, run.started_at, run.finished_at, run.ms,
                           quests::outcome_text(run.verdict), run.excerpt);
  if (!inserted) return fail(inserted.error());

  const bool failed = std::holds_alternative<quests::Failed>(run.verdict);
  const std::uint64_t spent = q.spent_ms + run.ms;
  // Counts failures in a row: after 2 failures, another makes 3 and a run that did not fail makes
  // 0. next_state gets this new count, while the quest passed beside it still holds the old one.
  const std::uint32_t failures = failed ? q.failures + 1 : 0;
  // A failed run says nothing about the work; the note of the last run that
  // did stays for the next one.
  const auto baton = baton_json(failed ? (q.baton ? &*q.baton : nullptr) : quests::baton_of(run.verdict));

  // A quest the founder moved while the run was under way keeps what the
  // founder set; only a quest still running moves on by the run's verdict.
  std::string_view status = quests::status_text(q.status);
  std::optional<std::string> reason = q.reason;
  std::optional<std::string> next_at = q.next_at;
  std::optional<std::string> finished_at = q.finished_at;
  // The status comes from the read above, made under the lock, so a pause or stop written during
  // the run is seen here. The run row, the counters, the baton and the freed lease are written in
  // either case.
  if (q.status == QuestStatus::running) {
    auto next = quests::next_state(q, run.verdict, n, spent, failures);
    status = quests::status_text(next.status);
    reason = std::move(next.reason);
    // Only a quest that keeps running gets a next time; for the others NULL is written, and a
    // later resume sets it through quest_set_status.
    next_at = next.status == QuestStatus::running ? std::optional(quests::later(run.finished_at, next.delay))
                                             : std::nullopt;
    finished_at = next.status == QuestStatus::done ? std::optional(run.finished_at) : std::nullopt;
  }
  auto updated = conn.run(kAfterRun, id, n, failures, spent, baton, status, reason, next_at, finished_at,
                          run.finished_at);
  if (!updated) return fail(updated.error());

  // Read before the commit, so the answer is the row exactly as this transaction leaves it. If the
  // commit fails, the caller gets the error and not this record.
  auto after = quest_on(conn, id);
  if (!after) return fail(after.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return after;
}

}  // namespace ovel::store
