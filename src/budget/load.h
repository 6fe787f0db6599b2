// How busy the local model was: its recent calls, read back from the
// telemetry facts the logged sends write for each request to the local
// model server (event "called", name "post:ollama", the request's ms), and
// the founder's pace.
//
// A call covers the span from its instant minus its milliseconds to its
// instant (a negative duration as none). Spans are added as they are, even
// where they overlap.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "budget/vocabulary.h"
#include "store/store.h"
#include "text/time.h"

namespace date {
class time_zone;
}

namespace ovel::budget {

// One recent call of the local model, in milliseconds since the Unix epoch.
struct Call {
  std::int64_t at = 0;
  std::int64_t ms = 0;

  friend bool operator==(const Call&, const Call&) = default;
};

// The pace in budget.pace: gentle for any other text, none, or a failed read.
Pace pace(store::Store& store);

// The calls recorded at or after `since` (compared as the store's text
// form), oldest first. Rows without an integer ms or a readable instant are
// passed over; a store that cannot be read gives none.
std::vector<Call> calls_since(store::Store& store, text::Instant since);
// Its query, ?1 the instant in the store's form; the facts_by_event index
// (event, at DESC) answers it with a range scan.
inline constexpr std::string_view kCallsSince =
    "SELECT at, ms FROM facts WHERE event = 'called' AND name = 'post:ollama' AND at >= ?1 AND ms IS NOT NULL "
    "ORDER BY at";

// Whole milliseconds of the calls' spans that lie between `from` and `to`.
std::int64_t busy_ms(std::span<const Call> calls, text::Instant from, text::Instant to);

// The share of the ten minutes before `now` in which the local model was
// busy: whole percent, 0 to 100.
int recent_share(store::Store& store, text::Instant now);

// The instant today began in `zone`: local midnight of now's local date, the
// earlier one when the zone has midnight twice, and now minus 24 hours when
// it has none that day.
text::Instant start_of_today(text::Instant now, const date::time_zone& zone);

// Whole minutes the local model was busy since start_of_today.
std::int64_t minutes_today(store::Store& store, text::Instant now, const date::time_zone& zone);

}  // namespace ovel::budget
