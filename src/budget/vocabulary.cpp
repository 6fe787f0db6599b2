// The work budget's words (see vocabulary.h).
#include "budget/vocabulary.h"

#include <array>

namespace ovel::budget {
namespace {

// Indexed by the enum's value, so the order must match Pace. parse_pace() turns the index back
// into a Pace, and a swap here would change what a stored setting means.
constexpr std::array<std::string_view, 4> kPaces = {"gentle", "normal", "fast", "paused"};
constexpr std::array<std::string_view, 8> kStates = {"paused",     "lowBattery",     "batteryWaits", "resting",
                                                     "readingNew", "readingBacklog", "caughtUp",     "notStarted"};
constexpr std::array<std::string_view, 4> kWaiting = {"none", "backlog", "recent", "new"};

struct Caps {
  int mains;
  int battery;
};
// Rows follow Pace: gentle, normal, fast. There is no row for paused.
constexpr std::array<Caps, 3> kCaps = {{{25, 10}, {50, 20}, {80, 30}}};

}  // namespace

std::string_view pace_name(Pace p) { return kPaces[static_cast<std::size_t>(p)]; }

// The match is exact and case-sensitive: "fast" is index 2 and gives Pace::fast, "Fast" gives
// nullopt.
std::optional<Pace> parse_pace(std::string_view text) {
  for (std::size_t i = 0; i < kPaces.size(); ++i)
    if (kPaces[i] == text) return static_cast<Pace>(i);
  return std::nullopt;
}

std::string_view state_name(State s) { return kStates[static_cast<std::size_t>(s)]; }
std::string_view waiting_name(Waiting w) { return kWaiting[static_cast<std::size_t>(w)]; }

// A new pass runs without limits until its key is added here.
Kind kind_of(std::string_view key) {
  if (key == "summarise" || key == "triage") return Kind::queue;
  if (key == "verify" || key == "eras" || key == "prepare") return Kind::heavy;
  if (key == "brief") return Kind::brief;
  return Kind::free;
}

int busy_cap(Pace pace, bool on_battery) {
  // Must come before the lookup: paused has the value 3, one past the end of kCaps. Normal on
  // battery reads row 1 and gives 20.
  if (pace == Pace::paused) return 0;
  const Caps& c = kCaps[static_cast<std::size_t>(pace)];
  return on_battery ? c.battery : c.mains;
}

}  // namespace ovel::budget
