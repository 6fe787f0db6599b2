// The run assessment's words, in one place: the verdicts with their
// sentences, the wake gate's reasons and the composed hand-over's phrases.
#pragma once

#include <string_view>

namespace ovel::agent_run::sentence {

inline constexpr std::string_view kMadeProgress = "made progress";
inline constexpr std::string_view kPlanOnly = "described what it would do, but did none of it";
inline constexpr std::string_view kReturnedNothing = "returned nothing";
inline constexpr std::string_view kNeedsAnswer = "needs an answer from you";
inline constexpr std::string_view kBlockedOutside = "is blocked on something outside this machine";
inline constexpr std::string_view kFailed = "failed";

// Composed hand-over: the reads, with "s" unless there was one.
inline constexpr std::string_view kRead = "read {} time{}";
inline constexpr std::string_view kCalledNoTools = "called no tools";

// Wake gate.
inline constexpr std::string_view kTaskFinished = "this task is finished";
inline constexpr std::string_view kAlreadyGoing = "a run is already going";
inline constexpr std::string_view kWaitingOn = "waiting on {} unfinished task{}";
inline constexpr std::string_view kStoppedAfter = "stopped after {} attempts that produced nothing";
inline constexpr std::string_view kNoProgress = "no progress in {} run{} — trying again in {}";

// Relative times.
inline constexpr std::string_view kNow = "now";
inline constexpr std::string_view kUnderAMinute = "under a minute";

}  // namespace ovel::agent_run::sentence
