// The two messages a quest run starts from: the system text with the quest
// rules, the run's place in the chain and the hand-over format, and the
// prompt with the goal and what the previous run handed over.
#pragma once

#include <string>

#include "quests/quest.h"

namespace ovel::quests {

// Eight paragraphs joined by a blank line; the run number is the quest's
// runs + 1.
std::string system_prompt(const Quest& quest);

// The goal, what finished means when given, and the previous hand-over (or
// that this is the first run).
std::string prompt(const Quest& quest);

}  // namespace ovel::quests
