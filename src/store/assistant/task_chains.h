// Task chains: what outlives the window of the series of agent runs the
// assistant spends on one cloud task, so that a restart or a closed lid in
// the middle of a cooldown neither forgets the counters that bound what the
// runs spend nor lets two runs of one task overlap.
//
// One row of `task_chain` per cloud task, keyed by the server's task id (a
// rebuilt local task row can never resurrect a chain against another task).
// A row has two halves that separate writes own: the state (counters, the
// cooldown's instants, the lease, the last error) and the context the next
// run starts from (agent, model, title, description, deadline, baton). No
// write touches the other half; whichever comes first makes the row, the
// other half then holding zero counts and NULL texts. The store never reads
// inside the baton or the deadline, nor interprets the counters.
//
// The lease is an instant, not a flag: a run stopped in the middle (a crash,
// a killed worker) cannot release anything, and a lease nobody releases runs
// out by itself. It is taken by one conditional statement that succeeds only
// when the stored lease is NULL or not later than now (compared as text), so
// of two takers of one due chain exactly one wins.
//
// Instants are the store's RFC 3339 text ("2026-03-01T09:15:02.123Z"), given
// by the caller and compared as text. Every operation is one statement; a
// failure answers SQLite's text unchanged.
//
// JSON forms (the chain commands exchange them with the front end): an
// object with every key in field order, an absent value written as null.
// Reading takes the keys in any order, skips unknown ones, requires the task
// id and the three counts (whole numbers 0 to 4,294,967,295), takes a missing
// or null text as absent, and also takes the array of the values in field
// order.
//   ChainState:   taskId, noProgressRuns, autoAttempts, lastRunAt,
//                 nextAllowedAt, leasedUntil, attempts, lastError
//   ChainContext: taskId, agentId, model, title, description, deadline, baton
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::store {

// The state half of one chain.
struct ChainState {
  std::string task_id;
  std::uint32_t no_progress_runs = 0;  // runs in a row that produced nothing durable
  std::uint32_t auto_attempts = 0;     // automatic continues on the current stretch of work
  std::optional<std::string> last_run_at;
  // When the cooldown next permits a run; none: no wait pending, and the
  // chain pass never wakes the chain.
  std::optional<std::string> next_allowed_at;
  std::optional<std::string> leased_until;  // none, or past: free
  std::uint32_t attempts = 0;               // retries spent after failed runs
  std::optional<std::string> last_error;

  friend bool operator==(const ChainState&, const ChainState&) = default;
};

constexpr auto json_shape(text::Tag<ChainState>) {
  using text::member;
  return text::shape<ChainState>(
             "ChainState", member("taskId", &ChainState::task_id),
             member("noProgressRuns", &ChainState::no_progress_runs),
             member("autoAttempts", &ChainState::auto_attempts), member("lastRunAt", &ChainState::last_run_at),
             member("nextAllowedAt", &ChainState::next_allowed_at),
             member("leasedUntil", &ChainState::leased_until), member("attempts", &ChainState::attempts),
             member("lastError", &ChainState::last_error))
      .also_positional();
}

// The context half: what the next run starts from.
struct ChainContext {
  std::string task_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> model;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> deadline;
  std::optional<std::string> baton;

  friend bool operator==(const ChainContext&, const ChainContext&) = default;
};

constexpr auto json_shape(text::Tag<ChainContext>) {
  using text::member;
  return text::shape<ChainContext>("ChainContext", member("taskId", &ChainContext::task_id),
                                   member("agentId", &ChainContext::agent_id),
                                   member("model", &ChainContext::model), member("title", &ChainContext::title),
                                   member("description", &ChainContext::description),
                                   member("deadline", &ChainContext::deadline),
                                   member("baton", &ChainContext::baton))
      .also_positional();
}

// Up to `limit` chains due at `now`: a permitted run not later than now (a
// NULL one is never due, however old the row) and no lease, or one not later
// than now. Earliest permitted run first; equal instants in no promised
// order. Reads a snapshot, so a chain offered here may be taken by someone
// else before the caller's lease_chain: that call decides.
[[nodiscard]] Result<std::vector<ChainState>> chains_due(Store& store, std::string_view now, std::int64_t limit,
                                                         std::stop_token stop = {});

// Takes the chain's lease until `until` when it is free at `now`: true, and
// `leased_until` and `updated_at` set. A task with no row gets one (zero
// counts, no permitted run, empty context). False, and nothing written, while
// another lease runs past `now`.
[[nodiscard]] Result<bool> lease_chain(Store& store, std::string_view task_id, std::string_view now,
                                       std::string_view until, std::stop_token stop = {});

// Frees the lease, whoever holds it, and stamps `updated_at`. A task with no
// row is no error and gets none.
[[nodiscard]] Status release_chain(Store& store, std::string_view task_id, std::string_view now);

// The task's state; a task with no row answers a fresh state (its id, zero
// counts, no instants, no error) and no row is made.
[[nodiscard]] Result<ChainState> chain_state(Store& store, std::string_view task_id);

// Writes the whole state half from `state`, the lease included (an absent
// lease frees it), and `updated_at`; makes the row when missing.
[[nodiscard]] Status put_chain_state(Store& store, const ChainState& state, std::string_view now);

// The task's context, none when the task has no row. A row made by a lease
// or a state alone answers a context whose six values are absent.
[[nodiscard]] Result<std::optional<ChainContext>> chain_context(Store& store, std::string_view task_id);

// Writes the whole context half from `context` (an absent value writes NULL)
// and `updated_at`; makes the row when missing. Counters and lease stay.
[[nodiscard]] Status put_chain_context(Store& store, const ChainContext& context, std::string_view now);

// Deletes the task's row, both halves; the next write starts from zero. A
// task with no row is no error.
[[nodiscard]] Status clear_chain(Store& store, std::string_view task_id);

}  // namespace ovel::store
