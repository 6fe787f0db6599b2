// What the background work is doing and why, in one sentence and a few
// numbers: the answer of the commands that show and set the pace.
//
// The state, first match wins: the pace is paused; on battery below 20%;
// no queue pass noted anything yet (not started); the highest queue note is
// none (caught up); on battery with nothing new waiting (battery waits); the
// model busy at or above the cap (resting); backlog only (reading backlog);
// otherwise reading new mail. Never fails: each input that cannot be read
// has its own fallback (gentle pace, a share of 0, no calls).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "budget/memory.h"
#include "budget/vocabulary.h"
#include "platform/power.h"
#include "store/store.h"
#include "text/json.h"

namespace ovel::budget {

struct Reading {
  Pace pace = Pace::gentle;
  platform::Power power;
  State state = State::not_started;
  std::string says;
  int share_pct = 0;               // busy share of the last 10 minutes
  int cap_pct = 0;                 // the cap in force; 0 when paused
  std::int64_t minutes_today = 0;  // whole minutes busy since local midnight

  friend bool operator==(const Reading&, const Reading&) = default;
};

// {"pace", "power" ("ac", "battery" or "unknown"), "batteryPercent" (null
// unless on battery with a known charge), "state", "says", "sharePct",
// "capPct", "minutesToday"}.
void to_json(text::Json& j, const Reading& r);

// The reading now (rt::clock(): instant and zone) with this power.
Reading reading(store::Store& store, Memory& memory, const platform::Power& power);
// The process's memory and the machine's power.
Reading reading(store::Store& store);

}  // namespace ovel::budget
