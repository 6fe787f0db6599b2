// Whether a budgeted pass may run now, and how much of its queue it may
// take on: by the founder's pace, the power source and how busy the local
// model was in the last ten minutes.
//
// In order, first match wins, each refusal kept as the memory's last
// verdict: paused → wait (paused); on battery below 20% → wait
// (low_battery); a heavy pass on battery → wait (battery_waits); the model
// busy at or above the cap of the pace and power → wait (resting). A queue
// pass then reads its queue (summarise the first 20 chains needing a
// summary, triage the first 12 needing triage, newest first) and notes what
// waits. On battery a queue pass runs only for its new chains, with a bite
// of their number (none new, or a queue that cannot be read → wait,
// battery_waits); every other case runs without a bite. Admitting clears
// the last verdict and sets the pass's after note: what will still wait
// once the run has done its part (the older chains for a bite, else none).
//
// Unknown power counts as mains. A failed read never stops admission: the
// pace reads as gentle, the share as 0, and an unreadable queue admits the
// pass on mains.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "budget/memory.h"
#include "budget/vocabulary.h"
#include "platform/power.h"
#include "store/store.h"
#include "text/time.h"

namespace ovel::budget {

struct Admission {
  bool run = true;
  std::optional<std::uint32_t> bite;  // at most this many chains, when granted

  static Admission skip() { return Admission{false, std::nullopt}; }
  static Admission with_bite(std::uint32_t n) { return Admission{true, n}; }

  friend bool operator==(const Admission&, const Admission&) = default;
};

// How fresh a queue is: the highest level over it, the highest among the
// chains that are not new, and how many are new.
struct QueueFreshness {
  Waiting waiting = Waiting::none;
  Waiting left = Waiting::none;
  std::uint32_t fresh = 0;
};

// Classifies chains by their last message time at `now`: new at or after a
// day before, recent at or after 14 days before, backlog otherwise and for
// a time that is absent or not an RFC 3339 instant.
QueueFreshness freshness(std::span<const std::optional<std::string>> last_message_at, text::Instant now);

// The budget's answer for the pass with `key` (see the file head). A free
// pass runs without anything read or remembered; the brief counts as
// budgeted here (whether its action runs on the local model is the
// caller's question).
Admission admit(store::Store& store, Memory& memory, std::string_view key, const platform::Power& power,
                text::Instant now);

// Why admit would make the pass with `key` wait now (paused, low_battery,
// battery_waits or resting), without noting anything; none when it would
// run it. For words about a pass that is due but not run.
std::optional<State> holds(store::Store& store, std::string_view key, const platform::Power& power,
                           text::Instant now);

}  // namespace ovel::budget
