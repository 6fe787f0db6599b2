// Whether a task may be woken for another run now, and how a wait is
// written for the founder.
//
// A finished task, one already running and one waiting on unfinished tasks
// never wake. The founder's own wakes (human, manual) always go ahead past
// that; the loop's own (agent, timer) stop after two attempts that produced
// nothing and back off 2, 4, 8, 16 and then 30 minutes once two runs in a
// row made no progress. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/json_record.h"

namespace ovel::agent_run {

enum class WakeReason : std::uint8_t { human, agent, timer, manual };

constexpr auto json_variant_names(text::Tag<WakeReason>) {
  return std::array<std::string_view, 4>{"human", "agent", "timer", "manual"};
}

struct WakeCheckInput {
  WakeReason reason = WakeReason::human;
  bool task_is_terminal = false;
  bool already_running = false;
  std::uint64_t open_blockers = 0;
  std::uint32_t no_progress_runs = 0;
  std::optional<std::uint64_t> since_last_run_ms;  // none: no last run to measure from
  std::uint32_t auto_attempts = 0;
};

constexpr auto json_shape(text::Tag<WakeCheckInput>) {
  using text::member;
  return text::shape<WakeCheckInput>(
      "WakeCheckInput", member("reason", &WakeCheckInput::reason),
      member("taskIsTerminal", &WakeCheckInput::task_is_terminal),
      member("alreadyRunning", &WakeCheckInput::already_running),
      member("openBlockers", &WakeCheckInput::open_blockers),
      member("noProgressRuns", &WakeCheckInput::no_progress_runs),
      member("sinceLastRunMs", &WakeCheckInput::since_last_run_ms),
      member("autoAttempts", &WakeCheckInput::auto_attempts));
}

struct WakeVerdict {
  bool run = false;
  std::optional<std::string> because;  // none when it runs
  std::optional<std::uint64_t> retry_in_ms;

  friend bool operator==(const WakeVerdict&, const WakeVerdict&) = default;
};

constexpr auto json_shape(text::Tag<WakeVerdict>) {
  using text::member;
  return text::shape<WakeVerdict>("WakeVerdict", member("run", &WakeVerdict::run),
                                  member("because", &WakeVerdict::because),
                                  member("retryInMs", &WakeVerdict::retry_in_ms));
}

// The back-off after 2, 3, 4, 5 and 6 or more runs without progress, minutes.
inline constexpr std::array<std::uint64_t, 5> kBackoffMinutes = {2, 4, 8, 16, 30};
// Automatic attempts that produced nothing before the loop stops trying.
inline constexpr std::uint32_t kAutoAttemptLimit = 2;
// Runs in a row without progress before the back-off starts.
inline constexpr std::uint32_t kNoProgressThreshold = 2;

WakeVerdict wake_gate(const WakeCheckInput& check);

// A wait for the founder: "now" (0 or less), "under a minute", "{}m",
// "{}h {}m", "{}d {}h".
std::string relative(std::int64_t ms);

}  // namespace ovel::agent_run
