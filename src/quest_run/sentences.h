// The quest runner's sentences, in one place: what a tick says as the quest
// pass's outcome, and why a run failed.
#pragma once

#include <string_view>

namespace ovel::quests::sentence {

// Tick outcomes.
inline constexpr std::string_view kAlreadyRunning = "a quest is already running";
inline constexpr std::string_view kNoIndex = "no index";
inline constexpr std::string_view kCouldNotRead = "could not read quests: {}";
inline constexpr std::string_view kNoneDue = "no quest is due";
inline constexpr std::string_view kNeedsCli = "a quest is due, but quests need a CLI and {} is set to its API key";
inline constexpr std::string_view kNotInstalled = "a quest is due but the {} is not installed";
inline constexpr std::string_view kCapped = "a quest is due, but {}";
inline constexpr std::string_view kTakenByAnother = "a quest was due but another run took it";
inline constexpr std::string_view kStarted = "started a run of \u201c{}\u201d";

// Run failures.
inline constexpr std::string_view kFolderGone = "the quest's folder is gone: {}";
inline constexpr std::string_view kPassedLimit = "the run passed its {} limit";

// The run log.
inline constexpr std::string_view kRunLog = "# Run {}\n\nStarted {}. Outcome: {}.\n\n{}{}\n";
inline constexpr std::string_view kRunLogFailed = "**Failed:** {}\n\n";

}  // namespace ovel::quests::sentence
