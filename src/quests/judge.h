// The verdict of one quest run, read from the text the run wrote, and the
// short account of it kept with the run.
#pragma once

#include <string>
#include <string_view>

#include "quests/quest.h"

namespace ovel::quests {

// No baton in the text: failed ("the run ended without saying what it did
// or what comes next"). A blocker: stuck, whatever the status says. Else
// the last line (from the end) that, trimmed and with "`" and "*" stripped
// from both ends, begins "QUEST:" (that case exactly) gives the status word:
// DONE… done, STUCK… stuck, anything else or no such line continue.
Verdict judge(std::string_view output);

// A failed run's reason; else the baton's `did`, or the text before the
// baton when `did` is empty; trimmed, and cut to 599 characters and "…"
// when longer than 600.
std::string excerpt(std::string_view output, const Verdict& verdict);

}  // namespace ovel::quests
