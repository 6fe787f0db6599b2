// The founder narrative's evidence: the previous narrative, the founder's
// corrections of it, what the founder told the assistant, the summaries of
// the conversations of the last fourteen days and the phases of work. The
// evidence text also holds the narrative's amounts (and the dates of its
// current asks) to what it says; the whole user prompt holds the other dates.
// Pure functions; nothing here fails.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brief/evidence.h"
#include "cloud/records/brief.h"
#include "store/assistant/founder_memory.h"
#include "text/time.h"

namespace ovel::brief {

// How far back the narrative's conversations reach, in days.
inline constexpr int kRecentDays = 14;

struct NarrativeInputs {
  std::string today;                          // human_day() of the pass's local date
  std::optional<std::string> previous;        // the stored narrative's content, if one reads
  std::optional<std::string> previous_from;   // "YYYY-MM-DD" of its last update, if known
  std::vector<std::string> corrections;       // correction_lines()
  std::vector<store::MemoryEntry> memory;     // path and summary are used
  std::vector<store::StoredChain> recent;     // recent_for_narrative()
  Simulated simulated;
  std::vector<std::string> eras;              // one line per phase of work
  text::Instant now;                          // the present, in UTC
};

// The summarised conversations whose last message is at most fourteen days
// before `now` (exactly fourteen still counts; a time ahead counts as now),
// not made only of test mail, newest first (a stable sort: equal times keep
// their order), at most thirty.
std::vector<store::StoredChain> recent_for_narrative(std::span<const store::StoredChain> chains,
                                                     const Simulated& simulated, text::Instant now);

// One line per correction with a non-blank insight: "topic: insight", or the
// insight alone when the topic is blank; both trimmed.
std::vector<std::string> correction_lines(std::span<const cloud::Correction> corrections);

// The evidence text: the today line, the corrections (only when there are
// any), the founder memory, and the recent conversations one line each.
std::string narrative_evidence(const NarrativeInputs& in);

// The user prompt: the today line, the previous narrative as background
// (dated when its date is known), the phases (only when there are any), the
// whole evidence and the closing instruction.
std::string build_narrative_prompt(const NarrativeInputs& in);

}  // namespace ovel::brief
