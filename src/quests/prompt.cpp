// The system text and the prompt of a quest run (see prompt.h).
#include "quests/prompt.h"

#include <fmt/format.h>

#include "quests/state.h"
#include "text/unicode.h"

namespace ovel::quests {
namespace {

// The finished-means text trimmed, when it says anything.
std::optional<std::string_view> finished_means(const Quest& quest) {
  if (!quest.done_when) return std::nullopt;
  const std::string_view done = text::trim(*quest.done_when);
  if (done.empty()) return std::nullopt;
  return done;
}

}  // namespace

std::string system_prompt(const Quest& quest) {
  const std::string budget =
      quest.budget_ms ? fmt::format("Time budget: {} in total, {} used so far.", duration_text(*quest.budget_ms),
                                    duration_text(quest.spent_ms))
                      : std::string("No time budget was set.");
  const auto done = finished_means(quest);
  const std::string finished = done ? fmt::format(" — the founder said finished means: {}", *done) : std::string();
  const std::string paragraphs[] = {
      "You are working on a quest: a goal the founder handed to Ovel and walked away from. Nobody is watching this "
      "run. You are one run in a chain; the previous run's handover is below, and the next run will start from "
      "yours.",
      "Your working folder is the current directory. Build everything there. QUEST.md and the .ovel/ folder belong "
      "to the app; do not edit them. Put the thing the founder should open first at the top of the folder and name "
      "it in your handover.",
      "Nothing sends. You may build, write, run and draft freely inside this folder. You may not, on your own, send "
      "an email or message, publish or deploy anything public, make or accept a payment, or accept an invitation. "
      "When the goal needs one of those, prepare it fully as a draft in the folder, then stop and say so under "
      "\"## Blocked on\" — the founder will do it.",
      fmt::format("{} This is run {} of at most {}. Do a meaningful piece of work, then stop and hand over; you do "
                  "not have to finish in one run.",
                  budget, std::uint64_t{quest.runs} + 1, quest.max_runs),
      "End your reply with exactly these four sections and then one status line:",
      "## What I did\n## What I found\n## Blocked on\n(exactly the word Nothing, alone, when nothing stops you; "
      "anything else here counts as a blocker and ends the quest as stuck)\n## Next Action\n(the single next step; "
      "a step the founder takes after you are done, such as deploying, goes here, not under Blocked on)",
      "QUEST: CONTINUE | DONE | STUCK",
      fmt::format("DONE only when the goal is met{}. STUCK when you need the founder.", finished),
  };
  std::string text;
  for (const std::string& p : paragraphs) {
    if (!text.empty()) text += "\n\n";
    text += p;
  }
  return text;
}

std::string prompt(const Quest& quest) {
  std::string text = fmt::format("The quest: {}\n", text::trim(quest.goal));
  if (auto done = finished_means(quest)) text += fmt::format("Finished means: {}\n", *done);
  if (!quest.baton) {
    text += "\nThis is the first run. Start by looking at the folder and planning.\n";
    return text;
  }
  const agent_run::Baton& b = *quest.baton;
  text += "\nThe previous run handed over:\n";
  if (!b.did.empty()) text += fmt::format("What it did: {}\n", b.did);
  if (!b.found.empty()) text += fmt::format("What it found: {}\n", b.found);
  if (b.blocked) text += fmt::format("It was blocked on: {}\n", *b.blocked);
  text += fmt::format("Next action: {}\n", b.next_action);
  return text;
}

}  // namespace ovel::quests
