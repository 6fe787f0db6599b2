// The quests' own sentences, in one place: the reasons a quest stops taking
// runs by itself, as the founder reads them under the quest.
#pragma once

#include <string_view>

namespace ovel::quests::sentence {

// The failures in a row and the last failure's text.
inline constexpr std::string_view kFailedInARow = "{} runs in a row failed. Last: {}";
// The budget as a duration text ("45m", "1h 0m").
inline constexpr std::string_view kUsedTimeBudget = "Used its time budget ({}).";
// The run cap.
inline constexpr std::string_view kReachedRunLimit = "Reached its limit of {} runs.";

}  // namespace ovel::quests::sentence

namespace ovel::quests::sentence {

// A run whose text has no usable hand-over.
inline constexpr std::string_view kNoHandover = "the run ended without saying what it did or what comes next";

// The notices a finished or stuck quest raises: title, and why it was shown.
inline constexpr std::string_view kNeedsYouTitle = "Quest needs you: {}";
inline constexpr std::string_view kNeedsYouWhy = "A quest you started stopped and is waiting for you.";
inline constexpr std::string_view kDoneTitle = "Quest done: {}";
inline constexpr std::string_view kDoneWhy = "A quest you started finished.";

}  // namespace ovel::quests::sentence
