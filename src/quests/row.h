// Reading a stored quest: the 19 columns of table `quests`, in the table's
// order, into a Quest.
//
// `row` works over any row reader that answers a column by its number the
// way store::Stmt does (text(i), int64(i), NULL as nullopt), so this module
// stays below the store: the store links it, never the other way round.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quests/live.h"
#include "quests/quest.h"

namespace ovel::quests {

// The select list every quest read uses, so that `row` and the SQL agree.
inline constexpr std::string_view kColumns =
    "id, account, title, goal, done_when, folder, status, reason, baton, runs, failures, spent_ms, budget_ms, "
    "max_runs, next_at, leased_until, created_at, updated_at, finished_at";

template <class R>
concept ColumnReader = requires(const R& r, int col) {
  { r.text(col) } -> std::same_as<std::optional<std::string>>;
  { r.int64(col) } -> std::same_as<std::optional<std::int64_t>>;
};

// The baton stored as JSON; none for NULL or for text that is not a readable
// baton (a quest with a damaged note still reads, and its next run starts
// without one).
std::optional<agent_run::Baton> baton_from_text(const std::optional<std::string>& json);

// The row's Quest. The status word reads through status_from_text; counts
// keep the low 32 (or 64) bits of what is stored; a NULL in a NOT NULL column
// reads as empty or 0. `live` is whether the quest has a run in the live map
// at the moment of reading.
template <ColumnReader R>
Quest row(const R& r) {
  const auto text = [&](int col) { return r.text(col).value_or(std::string()); };
  const auto u32 = [&](int col) { return static_cast<std::uint32_t>(r.int64(col).value_or(0)); };
  const auto u64 = [&](int col) { return static_cast<std::uint64_t>(r.int64(col).value_or(0)); };
  Quest q;
  q.id = text(0);
  q.account = text(1);
  q.title = text(2);
  q.goal = text(3);
  q.done_when = r.text(4);
  q.folder = text(5);
  q.status = status_from_text(text(6));
  q.reason = r.text(7);
  q.baton = baton_from_text(r.text(8));
  q.runs = u32(9);
  q.failures = u32(10);
  q.spent_ms = u64(11);
  if (auto budget = r.int64(12)) q.budget_ms = static_cast<std::uint64_t>(*budget);
  q.max_runs = u32(13);
  q.next_at = r.text(14);
  q.leased_until = r.text(15);
  q.created_at = text(16);
  q.updated_at = text(17);
  q.finished_at = r.text(18);
  q.live = live::LIVE.contains(q.id);
  return q;
}

}  // namespace ovel::quests
