// The morning brief pass: once per local day, the founder narrative when it
// is not today's, the day's cross-device lock, the brief from the owed list,
// the calendar, the open tasks, the mail coverage, the narrative and the
// conversations that moved, held to what was read, stored under the local
// date and handed to the founder's other computers.
//
// Blocking, on the pass's task; the stop token goes to every model and cloud
// call, and no store hold spans one. A run that ends with an error keeps what
// it stored before (a narrative and its markers) and writes no brief.
// Publishing and the lock completion never fail the run.
#pragma once

#include <date/tz.h>

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/state.h"
#include "vocabulary/model.h"
#include "store/store.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::brief {

inline constexpr std::string_view kNarrativePolicyKey = "narrative.policy";
inline constexpr std::string_view kNarrativePolicy = "2";
inline constexpr std::string_view kNoBriefInAnswer = "the model's answer had no brief in it";

struct BriefReport {
  std::vector<std::string> unread_sources;  // "what is owed", "mail", "calendar", "tasks" not read complete
  std::optional<std::string> skipped;       // another computer wrote or is writing today's brief
  std::size_t left_out = 0;                 // guard removals and coverage holds
  bool written = false;
  bool narrative_updated = false;

  friend bool operator==(const BriefReport&, const BriefReport&) = default;
};

struct RunArgs {
  std::string base;                  // the local model server
  auth::AuthState* auth = nullptr;   // only when signed in and not local-only
  std::optional<std::string> model;  // the brief action's model
  model::Route route = model::Route::local;
  text::Instant now;                      // the run's instant; its local date is the brief's day
  const date::time_zone* zone = nullptr;  // the computer's zone (text::system_zone())
};

[[nodiscard]] Result<BriefReport> run(store::Store& store, const RunArgs& args, std::stop_token stop = {});

}  // namespace ovel::brief
