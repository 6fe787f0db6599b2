// The budget reading's sentences, in the order they are tested.
#pragma once

#include <string_view>

namespace ovel::budget::sentence {

// Takes no argument. The pace is tested before the battery, so a paused pace on battery at 10%
// gives this sentence and not the next.
inline constexpr std::string_view kPaused =
    "Paused. Ovel reads nothing in the background until you pick a pace; chat still works.";
inline constexpr std::string_view kLowBattery = "Paused: on battery at {}%";  // the charge
// Chosen when no queue pass has left a note at all; a highest note of none means a pass did look,
// and gives kCaughtUp.
inline constexpr std::string_view kNotStarted = "Not started yet: Ovel looks within a minute of opening";
inline constexpr std::string_view kCaughtUp = "Caught up";
inline constexpr std::string_view kBatteryWaits =
    "On battery: new mail only. Older conversations wait until you plug in";
// The share, then the cap.
inline constexpr std::string_view kResting =
    "Resting: the model was busy {}% of the last 10 minutes, and your pace allows {}%";
// Can say "on power" because a backlog with nothing new on battery has already been answered by
// kBatteryWaits.
inline constexpr std::string_view kReadingBacklog = "Reading backlog on power, {}% of the last 10 minutes";
inline constexpr std::string_view kReadingNewOnBattery = "Reading new mail on battery, {}% of the last 10 minutes";
inline constexpr std::string_view kReadingNew = "Reading new mail, {}% of the last 10 minutes";

}  // namespace ovel::budget::sentence
