// The budget reading (see reading.h).
#include "budget/reading.h"

#include <fmt/format.h>

#include "budget/load.h"
#include "budget/sentences.h"
#include "rt/clock.h"

namespace ovel::budget {
namespace {

// Builds the snapshot of the budget that is shown to the founder and writes it as JSON. reading
// gathers pace, load and the highest queue note, then picks one state and its sentence from an
// ordered chain in which the first match wins. It reads no queue itself, so what it says about
// waiting work is as old as the last note.
std::string_view power_name(const platform::Power& p) {
  switch (p.source) {
    case platform::Power::Source::mains: return "ac";
    case platform::Power::Source::battery: return "battery";
    case platform::Power::Source::unknown: break;
  }
  return "unknown";
}

// fmt::runtime puts off the format check until the call, so a sentence whose placeholders do not
// fit its arguments throws there.
std::string say(std::string_view form, auto... args) { return fmt::format(fmt::runtime(form), args...); }

}  // namespace

void to_json(text::Json& j, const Reading& r) {
  j = text::Json::object();
  j["pace"] = pace_name(r.pace);
  j["power"] = power_name(r.power);
  j["batteryPercent"] = r.power.on_battery() && r.power.charge ? text::Json(*r.power.charge) : text::Json(nullptr);
  j["state"] = state_name(r.state);
  j["says"] = r.says;
  j["sharePct"] = r.share_pct;
  j["capPct"] = r.cap_pct;
  j["minutesToday"] = r.minutes_today;
}

Reading reading(store::Store& store, Memory& memory, const platform::Power& power) {
  const rt::Clock& clock = rt::clock();
  const text::Instant now = clock.now();
  Reading r;
  r.pace = pace(store);
  r.power = power;
  r.share_pct = recent_share(store, now);
  r.minutes_today = minutes_today(store, now, clock.zone());
  // Only the level is copied out under the mutex; the choices below run without it.
  const std::optional<Waiting> highest = memory.remember([](const Remembered& m) { return m.queue.highest(); });

  const bool on_battery = power.on_battery();
  r.cap_pct = busy_cap(r.pace, on_battery);
  if (r.pace == Pace::paused) {
    r.state = State::paused;
    r.says = sentence::kPaused;
  } else if (on_battery && power.charge && *power.charge < kLowBattery) {
    r.state = State::low_battery;
    r.says = say(sentence::kLowBattery, *power.charge);
  } else if (!highest) {
    // No entry at all means no queue has been noted since the process started, unlike entries that
    // all say none.
    r.state = State::not_started;
    r.says = sentence::kNotStarted;
  } else if (*highest == Waiting::none) {
    r.state = State::caught_up;
    r.says = sentence::kCaughtUp;
  } else if (on_battery && *highest != Waiting::new_) {
    // Tested before the share, so older chains on battery read as battery_waits even when the
    // model is also over its cap.
    r.state = State::battery_waits;
    r.says = sentence::kBatteryWaits;
  } else if (r.share_pct >= r.cap_pct) {
    r.state = State::resting;
    r.says = say(sentence::kResting, r.share_pct, r.cap_pct);
  } else if (*highest == Waiting::backlog) {
    r.state = State::reading_backlog;
    r.says = say(sentence::kReadingBacklog, r.share_pct);
  } else {
    r.state = State::reading_new;
    // On battery only new_ gets this far; on mains recent does too.
    r.says = say(on_battery ? sentence::kReadingNewOnBattery : sentence::kReadingNew, r.share_pct);
  }
  return r;
}

Reading reading(store::Store& store) { return reading(store, memory(), platform::power()); }

}  // namespace ovel::budget
