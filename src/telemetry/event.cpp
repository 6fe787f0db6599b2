// Event names (see event.h).
#include "telemetry/event.h"

#include <array>
#include <cstddef>

namespace ovel::telemetry {
namespace {

// Indexed by the enumerator's value.
constexpr std::array<std::string_view, 21> kNames = {
    "launched",     "synced",       "sync_failed",    "reindexed", "summarised", "triaged",  "aged",
    "verified",     "chained",      "briefed",        "model_called", "model_failed", "command_failed",
    "viewed",       "ruled",        "promoted",       "update",    "called",     "contended", "answered",
    "unanswered",
};
// Catches a name added or dropped without its enumerator, but not two names swapped; it relies on
// unanswered staying the last enumerator.
static_assert(kNames.size() == static_cast<std::size_t>(Event::unanswered) + 1);

}  // namespace

// The index is unchecked, so e must be a declared enumerator.
std::string_view event_name(Event e) { return kNames[static_cast<std::size_t>(e)]; }

std::optional<Event> parse_event(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // The position found is the enumerator's value: "synced" sits at 1 and gives Event::synced.
    if (kNames[i] == name) return static_cast<Event>(i);
  }
  return std::nullopt;
}

}  // namespace ovel::telemetry
