// The durable half of quests: one row per quest in `quests` and one per
// finished run in `quest_runs`, and the operations the quest runner, the
// quest commands and the local answers use. The records, the status words,
// reading a row and the rules of what follows a run live in quests/ (a pure
// module the store links); this file only stores them.
//
// A quest is taken by a lease, not a flag: `quest_lease` writes an instant
// into `leased_until` by one conditional statement that succeeds only for a
// running quest whose lease is NULL or not later than now, so a run that
// dies without recording leaves nothing stuck once the lease has passed.
// Instants are the store's RFC 3339 text, compared as text. Nothing here
// deletes a quest or a run. A failure answers SQLite's text unless a
// sentence of its own is named.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quests/quest.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Stores the quest running and due at once: `next_at`, `created_at` and
// `updated_at` all `created_at`; counters 0; no reason, baton or lease. An
// id that exists already fails with SQLite's text.
[[nodiscard]] Status quest_insert(Store& store, const quests::NewQuest& quest);

// The quest, none when there is no such id.
[[nodiscard]] Result<std::optional<quests::Quest>> quest_get(Store& store, std::string_view id);

// Every quest of the account, no limit: those still in play (running,
// paused, stuck) first, then ended ones (done, stopped), newest first within
// each group.
[[nodiscard]] Result<std::vector<quests::Quest>> quest_list(Store& store, std::string_view account);

// Up to `limit` running quests due at `now` (`next_at` NULL or not later)
// and free (`leased_until` NULL or not later): a NULL `next_at` first, then
// the earliest.
[[nodiscard]] Result<std::vector<quests::Quest>> quests_due(Store& store, std::string_view now,
                                                            std::int64_t limit, std::stop_token stop = {});

// Takes a running, free quest until `until`, stamping `updated_at` with
// `now`: true. False, and nothing written, for a missing quest, one that is
// not running, or one whose lease runs past `now`.
[[nodiscard]] Result<bool> quest_lease(Store& store, std::string_view id, std::string_view now,
                                       std::string_view until, std::stop_token stop = {});

// Adds `extra_ms` to the time budget (a quest with none keeps none) and
// `extra_runs` to the run cap, stamping `updated_at`. An unknown id changes
// nothing and is no error.
[[nodiscard]] Status quest_extend(Store& store, std::string_view id, std::uint64_t extra_ms,
                                  std::uint32_t extra_runs, std::string_view now);

// Moves the quest to `status` with `reason` (none clears the old one);
// answers whether it moved. Done and stopped are final, a quest already in
// `status` stays, and only a paused or stuck quest can be resumed (moved to
// running); those answer false and write nothing. Moving to done or stopped
// stamps `finished_at`; resuming sets `failures` to 0 and makes the quest
// due at `now`. An unknown id fails with "no quest `{}`". The read and the
// write are two statements under one hold of the lock.
[[nodiscard]] Result<bool> quest_set_status(Store& store, std::string_view id, quests::Status status,
                                            std::optional<std::string_view> reason, std::string_view now);

// Up to `limit` runs of the quest, newest (highest n) first.
[[nodiscard]] Result<std::vector<quests::QuestRun>> quest_runs(Store& store, std::string_view quest_id,
                                                               std::int64_t limit);

// One finished run, as the runner reports it.
struct FinishedRun {
  std::string started_at;
  std::string finished_at;
  std::uint64_t ms = 0;
  quests::Verdict verdict;
  std::string excerpt;  // capped by the caller, stored unchanged
};

// Records the run and moves the quest on, in one transaction: the run row
// (number: the quest's runs + 1; outcome: the verdict's word), the counters
// (runs, spent time, failures in a row: + 1 for a failed run, else 0), the
// baton (a failed run keeps the quest's old one), the lease freed and
// `updated_at` the run's finish. A quest still running takes its next
// status, reason and next run from quests::next_state (`next_at` the finish
// plus the delay when it keeps running, `finished_at` the finish when done);
// a quest the founder moved meanwhile (paused, stopped) keeps its status,
// reason, `next_at` and `finished_at`. Answers the quest as stored after,
// or none (nothing written) for an unknown id. Any failure rolls all of it
// back, so the lease stays until it runs out.
[[nodiscard]] Result<std::optional<quests::Quest>> quest_record_run(Store& store, std::string_view id,
                                                                    const FinishedRun& run,
                                                                    std::stop_token stop = {});

}  // namespace ovel::store
