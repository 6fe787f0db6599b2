// Task chains and their leases (see task_chains.h).
#include "store/assistant/task_chains.h"

#include <utility>

#include "store/assistant/one_statement.h"

namespace ovel::store {
namespace {

// Unlike a quest, a chain with no next time is not due at all. The select list must stay the same
// as in kState, since read_state reads both by position.
constexpr std::string_view kDue =
    "SELECT task_id, no_progress_runs, auto_attempts, last_run_at, next_allowed_at, leased_until, attempts, "
    "last_error FROM task_chain WHERE next_allowed_at IS NOT NULL AND next_allowed_at <= ?1 "
    "AND (leased_until IS NULL OR leased_until <= ?1) ORDER BY next_allowed_at LIMIT ?2";

// The condition sits on the conflict's update itself, so testing the lease
// and taking it are one statement and cannot be separated.
constexpr std::string_view kLease =
    "INSERT INTO task_chain (task_id, leased_until, updated_at) VALUES (?1, ?3, ?2) "
    "ON CONFLICT(task_id) DO UPDATE SET leased_until = excluded.leased_until, updated_at = excluded.updated_at "
    "WHERE task_chain.leased_until IS NULL OR task_chain.leased_until <= ?2";

// Only the lease and updated_at change; the counters, the next allowed time and the context stay
// for the next run.
constexpr std::string_view kRelease = "UPDATE task_chain SET leased_until = NULL, updated_at = ?2 WHERE task_id = ?1";

constexpr std::string_view kState =
    "SELECT task_id, no_progress_runs, auto_attempts, last_run_at, next_allowed_at, leased_until, attempts, "
    "last_error FROM task_chain WHERE task_id = ?1";

// No COALESCE: an absent value writes NULL, so a state without a lease end
// frees the lease.
constexpr std::string_view kPutState =
    "INSERT INTO task_chain (task_id, no_progress_runs, auto_attempts, last_run_at, next_allowed_at, "
    "leased_until, attempts, last_error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
    "ON CONFLICT(task_id) DO UPDATE SET no_progress_runs = excluded.no_progress_runs, "
    "auto_attempts = excluded.auto_attempts, last_run_at = excluded.last_run_at, "
    "next_allowed_at = excluded.next_allowed_at, leased_until = excluded.leased_until, "
    "attempts = excluded.attempts, last_error = excluded.last_error, updated_at = excluded.updated_at";

// The task id is left out of the list, so agent_id is column 0 and read_context counts from there.
constexpr std::string_view kContext =
    "SELECT agent_id, model, title, description, deadline, baton FROM task_chain WHERE task_id = ?1";

// Touches none of the counters, times or lease that kPutState writes to the same row, and
// kPutState leaves these columns alone in turn. Either one may be the first to create the row.
constexpr std::string_view kPutContext =
    "INSERT INTO task_chain (task_id, agent_id, model, title, description, baton, updated_at, deadline) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(task_id) DO UPDATE SET agent_id = excluded.agent_id, model = excluded.model, "
    "title = excluded.title, description = excluded.description, baton = excluded.baton, "
    "updated_at = excluded.updated_at, deadline = excluded.deadline";

constexpr std::string_view kClear = "DELETE FROM task_chain WHERE task_id = ?1";

// Counts are stored as signed 64-bit integers; a value outside 0..2^32-1
// (written by hand, or by another program) keeps its low 32 bits.
std::uint32_t count(const Stmt& st, int col) { return static_cast<std::uint32_t>(st.int64(col).value_or(0)); }

// A row of kDue or kState.
ChainState read_state(const Stmt& st) {
  // The times and last_error stay optional, so a NULL remains distinct from empty text; a NULL
  // count reads as 0.
  return ChainState{.task_id = st.text(0).value_or(std::string()),
                    .no_progress_runs = count(st, 1),
                    .auto_attempts = count(st, 2),
                    .last_run_at = st.text(3),
                    .next_allowed_at = st.text(4),
                    .leased_until = st.text(5),
                    .attempts = count(st, 6),
                    .last_error = st.text(7)};
}

}  // namespace

// Listing a chain does not reserve it. The caller still has to win it through lease_chain, which
// tests the lease again.
Result<std::vector<ChainState>> chains_due(Store& store, std::string_view now, std::int64_t limit,
                                           std::stop_token stop) {
  return detail::read_all(store, std::move(stop), kDue, read_state, now, limit);
}

Result<bool> lease_chain(Store& store, std::string_view task_id, std::string_view now, std::string_view until,
                         std::stop_token stop) {
  // A task with no row yet gets one, already leased, and that insert counts as a change, so the
  // answer is true. For an existing row whose lease runs past `now`, the conflict update is
  // skipped and 0 changes answer false.
  auto changed = detail::write_one(store, std::move(stop), kLease, task_id, now, until);
  if (!changed) return fail(changed.error());
  return *changed > 0;
}

Status release_chain(Store& store, std::string_view task_id, std::string_view now) {
  return detail::done(detail::write_one(store, {}, kRelease, task_id, now));
}

Result<ChainState> chain_state(Store& store, std::string_view task_id) {
  auto state = detail::read_first(store, {}, kState, read_state, task_id);
  if (!state) return fail(state.error());
  // A task with no row answers a default state carrying just its id, and nothing is written. The
  // caller cannot tell this from a stored state with the same values.
  return state->value_or(ChainState{.task_id = std::string(task_id)});
}

Status put_chain_state(Store& store, const ChainState& s, std::string_view now) {
  // The braces permit only a conversion that loses nothing, so a wider count type would fail to
  // compile here. The lease in `s` is written as it stands, with no test against `now` as in
  // lease_chain.
  return detail::done(detail::write_one(store, {}, kPutState, s.task_id, std::int64_t{s.no_progress_runs},
                                        std::int64_t{s.auto_attempts}, s.last_run_at, s.next_allowed_at,
                                        s.leased_until, std::int64_t{s.attempts}, s.last_error, now));
}

// None means the task has no row at all. A row created by lease_chain or put_chain_state alone
// still answers a record, even if no context was ever put.
Result<std::optional<ChainContext>> chain_context(Store& store, std::string_view task_id) {
  const auto read_context = [&](const Stmt& st) {
    return ChainContext{.task_id = std::string(task_id),
                        .agent_id = st.text(0),
                        .model = st.text(1),
                        .title = st.text(2),
                        .description = st.text(3),
                        .deadline = st.text(4),
                        .baton = st.text(5)};
  };
  return detail::read_first(store, {}, kContext, read_context, task_id);
}

Status put_chain_context(Store& store, const ChainContext& c, std::string_view now) {
  // `now` comes before the deadline because kPutContext binds updated_at as ?7 and deadline as ?8;
  // swapping them would still compile if both are text.
  return detail::done(detail::write_one(store, {}, kPutContext, c.task_id, c.agent_id, c.model, c.title,
                                        c.description, c.baton, now, c.deadline));
}

// State, lease and context share one row, so all of them go together, even while a lease is
// running. Clearing a task with no row succeeds.
Status clear_chain(Store& store, std::string_view task_id) {
  return detail::done(detail::write_one(store, {}, kClear, task_id));
}

}  // namespace ovel::store
