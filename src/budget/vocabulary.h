// The work budget's words: the founder's pace, how fresh the waiting work
// is, the state the founder sees, the classes of passes, and the busy caps.
//
// Passes are named by their keys ("summarise", "triage", ...): the budget
// knows nothing else of the scheduler.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovel::budget {

// In this order; stored as its lower-case name in the setting budget.pace.
enum class Pace : std::uint8_t { gentle, normal, fast, paused };

// How fresh the work waiting in a queue is, lowest first: nothing waits;
// chains last written to more than 14 days ago (or at no readable time);
// between 1 and 14 days ago; less than a day ago.
enum class Waiting : std::uint8_t { none, backlog, recent, new_ };

// The budget's state as the founder sees it. Admission makes the pass wait
// for the first four; the reading says all eight.
enum class State : std::uint8_t {
  paused,
  low_battery,
  battery_waits,
  resting,
  reading_new,
  reading_backlog,
  caught_up,
  not_started,
};

// free: never limited (mail, age, chain, gensync, notify, quest). queue:
// works through a queue of chains and can take a bite (summarise, triage).
// heavy: waits on battery (verify, eras, prepare). brief: limited only while
// its action runs on the local model.
enum class Kind : std::uint8_t { free, queue, heavy, brief };

std::string_view pace_name(Pace p);            // "gentle", "normal", "fast", "paused"
std::optional<Pace> parse_pace(std::string_view text);  // exactly one of the four names
std::string_view state_name(State s);          // "paused", "lowBattery", ..., "notStarted"
std::string_view waiting_name(Waiting w);      // "none", "backlog", "recent", "new"

// The class of the pass with this key; free for any key it does not know.
Kind kind_of(std::string_view pass_key);
// Whether the loop tells the budget when the pass finished.
inline bool budgeted(Kind k) { return k != Kind::free; }

// The highest share of the last ten minutes, in percent, that the local
// model may have been busy for a budgeted pass to be admitted: gentle 25/10,
// normal 50/20, fast 80/30 (mains or unknown power / battery); 0 when paused.
int busy_cap(Pace pace, bool on_battery);

// Below this charge, in percent, on battery, nothing budgeted runs.
inline constexpr int kLowBattery = 20;

}  // namespace ovel::budget
