// The quest runner: `tick` starts a run of the earliest due quest when no
// quest run is under way, and the run task works that one run.
//
// A tick checks, in order, that no run is live, that the index is open, that
// a quest is due, that the quests' provider is reached through its
// command-line tool, that the tool is installed and that the day's token cap
// allows a run; then it leases the quest for 45 minutes and spawns the run
// task. The whole check and the start are one hold of the process's tick
// lock, so two ticks at once start one run. The steps that refuse change
// nothing, so the same quest is tried again at the next tick.
//
// The run task runs the Claude tool (any route but openai) or the Codex
// tool in the quest's folder, limited to 40 minutes; the child dies with the
// program. It judges the run from the tool's text, writes .ovel/runs/N.md,
// records the run, raises a notice when the quest is done or stuck, and
// emits ovel://quest. A run aborted by the founder ends at once: its tool is
// killed and nothing is logged or recorded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/application.h"
#include "quests/live.h"
#include "quests/quest.h"
#include "store/store.h"

namespace ovel::quests {

// Events pushed to every window: the quest's id as a JSON string, and a
// quests::Notice.
inline constexpr std::string_view kQuestEvent = "ovel://quest";
inline constexpr std::string_view kNoticeEvent = "ovel://quest-notice";

// How long a run may take, and how long its lease holds the quest.
inline constexpr std::chrono::seconds kRunLimit{2400};
inline constexpr std::chrono::seconds kLease{2700};

// What a tick says as the quest pass's outcome; ok is false when a due
// quest cannot run or the quests cannot be read.
struct TickOutcome {
  std::string said;
  bool ok = false;

  friend bool operator==(const TickOutcome&, const TickOutcome&) = default;
};

TickOutcome tick(app::Application& app);

// The body of a run task: the run, while `guard` keeps the quest in the
// live map. `stop` is the founder's abort.
void run_one(app::Application& app, const Quest& quest, live::LiveGuard guard, std::stop_token stop);

// One run of `quest` with the chosen tool and model, judged, logged and
// recorded; the quest as recorded, or none when recording failed or the run
// was aborted.
std::optional<Quest> run_and_record(store::Store& store, app::Application& app, const Quest& quest, bool codex,
                                    const std::optional<std::string>& model, std::stop_token stop);

// Writes .ovel/runs/{n}.md in the quest folder (made again when gone);
// failures are ignored.
void write_run_log(const std::filesystem::path& folder, std::uint32_t n, std::string_view started,
                   const Verdict& verdict, std::string_view output);

// The notice of a quest that is done or stuck: emitted and handed to the
// notification log; nothing for any other status.
void tell(app::Application& app, const Quest& quest);

// Waits up to `limit` until no run task is under way (aborted ones
// included); true when none is. For tests and shut-down.
bool settle(std::chrono::milliseconds limit);

// Puts another run limit in force while it lives (tests); the sentence
// still names 40 minutes.
class ScopedRunLimit {
 public:
  explicit ScopedRunLimit(std::chrono::milliseconds limit);
  ~ScopedRunLimit();
  ScopedRunLimit(const ScopedRunLimit&) = delete;
  ScopedRunLimit& operator=(const ScopedRunLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace ovel::quests
