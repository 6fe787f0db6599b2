// The hand-over note an agent run leaves for the next run of the same work:
// what it did, what it found, what blocks it and what comes next.
//
// Quests keep the last one as JSON text in their row; the task runner hands
// it to the front end. The JSON form is one object with the keys "did",
// "found", "blocked", "nextAction", "composed" in that order, an absent
// blocker written as null. Reading requires "did", "found" and "nextAction",
// takes a missing or null "blocked" as none and a missing "composed" as
// false, and skips keys it does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/json_record.h"

namespace ovel::agent_run {

struct Baton {
  std::string did;
  std::string found;
  // What stops the work and needs someone outside this machine; none when
  // nothing blocks.
  std::optional<std::string> blocked;
  // Never empty in a baton read from a run's text.
  std::string next_action;
  // True when the note was put together for a run that wrote none.
  bool composed = false;

  // The baton a run's text hands over (see run/assess.h for the sections):
  // none when the text has no "## Next Action" section or nothing under it.
  // A "## Blocked on" body that only says nothing blocks ("None.", "N/A",
  // "—", "Nothing outside this machine!") gives no blocker; any other body
  // is the blocker as written. Never fails.
  static std::optional<Baton> parse(std::string_view text);

  friend bool operator==(const Baton&, const Baton&) = default;
};

constexpr auto json_shape(text::Tag<Baton>) {
  return text::shape<Baton>("Baton", text::member("did", &Baton::did), text::member("found", &Baton::found),
                            text::member("blocked", &Baton::blocked),
                            text::member("nextAction", &Baton::next_action),
                            text::member("composed", &Baton::composed).or_default());
}

}  // namespace ovel::agent_run
