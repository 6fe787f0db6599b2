// How soon a pass that failed is tried again.
//
// A failure that can pass by itself (the model server or a service not
// answering, or a server still starting; a time-out; the mail model still
// downloading) is worth a try soon after, while the pass has yet to read
// the present mail: 20 minutes on, or the pass's own spacing when that is
// shorter. A failure that waiting does not mend (an answer the model keeps
// giving in a shape Ovel cannot read, a ledger that cannot be read), and
// the same failure met twice in a row, wait the pass's own spacing, so
// that a failure lasting all day costs no more runs than the pass's
// ordinary day. The brief, whose spacing is a day and which the founder
// expects every morning, waits 20 minutes after a failure of any kind and
// twice as long after each next run that fails the same way (40, 80, …
// minutes).
//
// The runs in a row that failed with one sentence are counted in
// pass.{key}.same_failures: 1 for a failure after a success or after a
// different failure (and, for the brief, after a run of an earlier local
// day, so that each morning starts over), one more for each next run that
// fails the same way; removed by a run that succeeds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scheduler/pass.h"
#include "store/store.h"
#include "text/time.h"

namespace ovel::scheduler {

// How long after a failed run the pass is tried again when the failure can
// pass by itself.
inline constexpr std::chrono::minutes kRetryAfterFailure{20};

// Whether a failure's sentence tells of one that can pass by itself.
bool may_pass(std::string_view said);

// What the bookkeeping holds of a pass's last recorded run, read before the
// next one is recorded.
struct LastRun {
  std::optional<std::string> said;
  bool failed = false;
  std::optional<std::string> at;  // pass.{key}.at
  std::int64_t same_failures = 0;
};
LastRun last_run(store::Store& store, Pass pass);

// Counts the run just recorded with `outcome` after `before`, at `now` in
// `zone` (for the brief, the local day decides whether the count goes on).
// A failed write is ignored, as the frame's other bookkeeping is.
void count_failures(store::Store& store, Pass pass, const PassOutcome& outcome, const LastRun& before,
                    text::Instant now, const date::time_zone& zone);

// The count of pass.{key}.same_failures; 0 without one or when it cannot be
// read.
std::int64_t same_failures(store::Store& store, Pass pass);

// Whether the pass's last run failed in a way worth trying again soon: it
// can pass by itself and was not the same failure as the run before.
bool retry_soon(store::Store& store, Pass pass);

// The brief's wait after its last failed run, in whole minutes: 20 after a
// first failure, doubled for each next one alike (at most 20 × 64).
std::int64_t brief_wait_minutes(std::int64_t same_failures);

}  // namespace ovel::scheduler
