// The wake gate and relative times (see wake.h).
#include "agent_run/wake.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agent_run/sentences.h"

namespace ovel::agent_run {

// The checks run in a fixed order and the first that refuses wins, so the reason given names one
// obstacle even when several hold. A finished task that also has open blockers reports only that
// it is finished.
WakeVerdict wake_gate(const WakeCheckInput& check) {
  const auto refuse = [](std::string because) { return WakeVerdict{.run = false, .because = std::move(because)}; };
  if (check.task_is_terminal) return refuse(std::string(sentence::kTaskFinished));
  if (check.already_running) return refuse(std::string(sentence::kAlreadyGoing));
  if (check.open_blockers > 0) {
    return refuse(fmt::format(fmt::runtime(sentence::kWaitingOn), check.open_blockers,
                              check.open_blockers == 1 ? "" : "s"));
  }
  // Must stay below the three refusals above and ahead of the two limits below: from here on just
  // agent and timer wakes are left.
  if (check.reason == WakeReason::human || check.reason == WakeReason::manual) return WakeVerdict{.run = true};
  // This refusal sets no retry_in_ms, since waiting does not lift it.
  if (check.auto_attempts >= kAutoAttemptLimit) {
    return refuse(fmt::format(fmt::runtime(sentence::kStoppedAfter), kAutoAttemptLimit));
  }
  if (check.no_progress_runs >= kNoProgressThreshold) {
    // Five runs without progress give index 3, so 16 minutes; nine give 7, held to 4, so 30
    // minutes. The unsigned subtraction relies on the threshold test above.
    const std::size_t at = std::min<std::size_t>(check.no_progress_runs - kNoProgressThreshold, kBackoffMinutes.size() - 1);
    const std::uint64_t backoff = kBackoffMinutes[at] * 60'000;
    // With no last run the elapsed time counts as the largest possible, so no back-off applies.
    const std::uint64_t since = check.since_last_run_ms.value_or(std::numeric_limits<std::uint64_t>::max());
    // After three such runs the back-off is 240,000 ms; 90,000 ms after the last run, 150,000
    // remain, shown as "2m". An exactly elapsed back-off lets the task run.
    if (backoff > since) {
      const std::uint64_t retry = backoff - since;
      WakeVerdict v = refuse(fmt::format(fmt::runtime(sentence::kNoProgress), check.no_progress_runs, "s",
                                         relative(static_cast<std::int64_t>(retry))));
      v.retry_in_ms = retry;
      return v;
    }
  }
  return WakeVerdict{.run = true};
}

std::string relative(std::int64_t ms) {
  constexpr std::int64_t kMinute = 60'000, kHour = 3'600'000, kDay = 86'400'000;
  if (ms <= 0) return std::string(sentence::kNow);
  if (ms < kMinute) return std::string(sentence::kUnderAMinute);
  if (ms < kHour) return fmt::format("{}m", ms / kMinute);
  if (ms < kDay) return fmt::format("{}h {}m", ms / kHour, (ms % kHour) / kMinute);
  return fmt::format("{}d {}h", ms / kDay, (ms % kDay) / kHour);
}

}  // namespace ovel::agent_run
