// How a quest moves on after a run: the status, the founder's reason and the
// wait before the next run, decided from the quest as it stood before the
// run, the run's verdict and the counters with the run counted.
//
// The store applies this when it records a run (store/assistant/quests.h);
// nothing here reads or writes anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quests/quest.h"

namespace ovel::quests {

// The wait after an ordinary run, and after the second failure in a row.
inline constexpr std::chrono::seconds kNextRunDelay{60};
inline constexpr std::chrono::seconds kRetryDelay{120};
// More failures in a row than this and the quest needs the founder.
inline constexpr std::uint32_t kFailuresTolerated = 2;

struct NextState {
  Status status = Status::running;
  std::optional<std::string> reason;
  // Until the next run; meaningful only for running.
  std::chrono::milliseconds delay{0};

  friend bool operator==(const NextState&, const NextState&) = default;
};

// `runs` is the quest's count with this run (its number), `spent_ms` its
// spent time with this run, `failures` the failures in a row with this run
// (0 when it did not fail). In order: done ends the quest, whatever its
// limits; stuck needs the founder, for the baton's blocker or else its next
// action; a third failure in a row is stuck; otherwise a spent time budget,
// then a reached run cap, is stuck; anything else keeps running, due after
// kNextRunDelay, or kRetryDelay after a second failure in a row.
NextState next_state(const Quest& quest, const Verdict& verdict, std::uint32_t runs, std::uint64_t spent_ms,
                     std::uint32_t failures);

// `instant` (RFC 3339, any offset) plus `delay`, in the store's form
// ("2026-03-01T09:01:00.000Z"). Text that is not an instant counts as the
// clock's now: a run must always get a next time, even from a bad stamp.
std::string later(std::string_view instant, std::chrono::nanoseconds delay);

// A duration for the founder: "{}m" in whole minutes below an hour, else
// "{}h {}m" (90,000 ms is "1m", 5,400,000 ms "1h 30m").
std::string duration_text(std::uint64_t ms);

}  // namespace ovel::quests
