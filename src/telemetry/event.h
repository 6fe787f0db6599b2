// The closed vocabulary of telemetry events: what a fact can say happened.
//
// Each event is stored and exchanged under its lower snake case name; the
// enumerators keep the vocabulary's order. `reindexed` and `update` are part
// of the vocabulary although nothing records them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ovel::telemetry {

enum class Event : std::uint8_t {
  launched,
  synced,
  sync_failed,
  reindexed,
  summarised,
  triaged,
  aged,
  verified,
  chained,
  briefed,
  model_called,
  model_failed,
  command_failed,
  viewed,
  ruled,
  promoted,
  update,
  called,
  contended,
  answered,
  unanswered,
};

// The event's stored name ("model_called").
std::string_view event_name(Event e);

// The event of a stored name: exact and case-sensitive; any other text
// (" synced", "Synced", "") reads as none.
std::optional<Event> parse_event(std::string_view name);

}  // namespace ovel::telemetry
