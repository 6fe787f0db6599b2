// Every fixed word of the brief and narrative prompts, in one place: the two
// system prompts and the templates of the evidence and user prompts. The
// evidence is also what the output guards hold the answer to, so its
// wording matters twice. Templates are fmt's, filled in order.
#pragma once

#include <string_view>

namespace ovel::brief::prompt {

// ---- the brief ------------------------------------------------------------------

inline constexpr std::string_view kBriefSystem =
    "You are Ovel, a chief of staff. Write a short, confident morning briefing the founder can scan in ten seconds and know what matters today.\n"
    "\n"
    "Rules:\n"
    "- Second person. No greeting, no sign-off.\n"
    "- Two fields: a headline of at most 10 words naming the single most important thread, and content of 2 to 4 short sentences, at most 80 words, prose only.\n"
    "- Name specific people and topics. \"Nell accepted the 5:30 call; Tobi is waiting on the tracking script\" beats \"you have meetings and open asks\".\n"
    "- Lead with what needs the founder's response today. Then what is on the calendar. Last, one line on open tasks if relevant.\n"
    "- If nothing is pressing, say so plainly: \"Quiet morning, nothing waiting on you.\"\n"
    "- A section that says it could not be read, or was only partly read, is unknown, not empty: never call it clear, quiet or empty.\n"
    "- Use the NARRATIVE only to judge what matters. Do not quote it. It is background Ovel wrote earlier, not evidence: never state an ask, a debt, an amount or a deadline from it that WHAT IS OWED or the CONVERSATIONS do not show.\n"
    "\n"
    "Emphasis: wrap the 2 to 5 phrases the eye must land on in double asterisks, like **Nell** or **by end of day**. Names, asks, deadlines, numbers; 1 to 4 words each. No other markdown at all: no headings, bullets, italics or links.\n"
    "\n"
    "Answer with only a JSON object: {\"headline\": string, \"content\": string}";

// The day as human_day() writes it.
inline constexpr std::string_view kToday = "Today is {}.\n";
inline constexpr std::string_view kNarrativeHeader =
    "\nNARRATIVE (background for judgement, not evidence; do not quote):\n";
inline constexpr std::string_view kNoNarrative = "(none written yet)";
inline constexpr std::string_view kWriteBrief =
    "\nWrite this morning's briefing as the JSON object your instructions describe.";

// An unreadable source, and the emptiness of each readable one.
inline constexpr std::string_view kUnreadable = "(could not be read this morning)\n";
inline constexpr std::string_view kNothingOpen = "(nothing open)\n";
inline constexpr std::string_view kNone = "(none)\n";
inline constexpr std::string_view kNothingScheduled = "(nothing scheduled)\n";

inline constexpr std::string_view kOwedHeader = "\nWHAT IS OWED (computed from the founder's mail):\n";
// The action, who owes it, whose move it is, then the due part.
inline constexpr std::string_view kOwedLine = "- {} (owed by {}, ball with {}{})\n";
inline constexpr std::string_view kOwedDue = ", due {}";

inline constexpr std::string_view kMovedHeader = "\nCONVERSATIONS THAT MOVED SINCE YESTERDAY:\n";
// Title, message count, latest message time, summary note, test note; then
// the summary, every line indented two spaces.
inline constexpr std::string_view kMovedLine = "- {} ({} messages, latest {}{}{}):\n  {}\n";
inline constexpr std::string_view kNoSubject = "(no subject)";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kNotSummarised = "(not summarised yet)";
// Test or sandbox messages of a conversation, and all its messages.
inline constexpr std::string_view kTestNote =
    "; {} of {} messages are marked test or sandbox by their sender and are not real-world events";

// How far a conversation's summary reaches: the watermark's date, the count
// of newer messages and "s" unless it is one.
inline constexpr std::string_view kSummaryThrough = ", summary covers through {}, {} newer message{} not in it";
inline constexpr std::string_view kSummaryUnknown = ", summary coverage unknown";

inline constexpr std::string_view kCalendarHeader = "\nTODAY'S CALENDAR:\n";
// Time, title, attendee part.
inline constexpr std::string_view kMeetingLine = "- {} {}{}\n";
inline constexpr std::string_view kMeetingWith = " with {}";
inline constexpr std::string_view kAllDay = "all day";
inline constexpr std::string_view kUntitled = "(untitled)";

inline constexpr std::string_view kTasksHeader = "\nOPEN TASKS DUE SOON:\n";
// Title, due part.
inline constexpr std::string_view kTaskLine = "- {}{}\n";
inline constexpr std::string_view kTaskDue = " (due {})";

// A source read, but not completely: the phrase by its reading, around its
// reason (or the stand-in when it has none), inside the line's parentheses.
inline constexpr std::string_view kCoverageLine = "({})\n";
inline constexpr std::string_view kPartlyRead = "only partly read: {}; there may be more";
inline constexpr std::string_view kStaleRead = "{}; there may be newer mail";
inline constexpr std::string_view kNotReadThisMorning = "not read this morning: {}";
inline constexpr std::string_view kNoReason = "not everything was read";

// ---- the narrative --------------------------------------------------------------

inline constexpr std::string_view kNarrativeSystem =
    "You keep a trusted chief of staff's evolving mental model of one founder and their business. You are given the previous narrative, what the founder has told Ovel about themselves, and dated summaries of their recent conversations.\n"
    "\n"
    "The previous narrative is your own earlier writing, not evidence. Keep who the founder is and how they work. Carry an ask, a debt, an amount or a deadline forward only if the corrections, facts or recent conversations still support it; otherwise leave it out. Something that happened weeks ago is background, not \"right now\", however recently you learned of it. A conversation marked test or sandbox is a rehearsal, not a real event.\n"
    "\n"
    "Write \"content\": 2 to 4 paragraphs in second person (\"You're working with...\"). Weave together who they are, what they care about, how they operate and what is happening right now. A living document, not a data dump. Where something is not known, say so briefly.\n"
    "\n"
    "Also write \"sections\", each a sentence or two, leaving out any you have nothing for: business, people, priorities, currentAsks, relationshipMap.\n"
    "\n"
    "Give \"confidence\" from 0 to 1: how much of this rests on what the founder said rather than on what you inferred.\n"
    "\n"
    "Answer with only a JSON object: {\"content\": string, \"sections\": object, \"confidence\": number}";

inline constexpr std::string_view kCorrectionsHeader =
    "\nCORRECTIONS THE FOUNDER MADE (their words; these override the previous narrative):\n";
inline constexpr std::string_view kListLine = "- {}\n";
inline constexpr std::string_view kMemoryHeader = "\nWHAT THE FOUNDER HAS TOLD OVEL (stated, not inferred):\n";
// The entry's address and its summary.
inline constexpr std::string_view kMemoryLine = "- {}: {}\n";
inline constexpr std::string_view kNothingYet = "(nothing yet)\n";
// The window in days, in both.
inline constexpr std::string_view kRecentHeader =
    "\nRECENT CONVERSATIONS (newest message in the last {} days; summaries, dated):\n";
inline constexpr std::string_view kNoRecent =
    "(no summarised conversation has had a message in the last {} days)\n";
// Title, date of the latest message, age, summary note, test note, summary.
inline constexpr std::string_view kRecentLine = "- {} (latest {}, {}{}{}): {}\n";
inline constexpr std::string_view kAgeToday = "today";
inline constexpr std::string_view kAgeOneDay = "1 day ago";
inline constexpr std::string_view kAgeDays = "{} days ago";
inline constexpr std::string_view kAgeUnknown = "age unknown";
// A correction with a topic: the topic, then the insight.
inline constexpr std::string_view kCorrection = "{}: {}";

// The date of the stored narrative's last update.
inline constexpr std::string_view kPreviousFrom =
    "\nPREVIOUS NARRATIVE (your own writing from {}; background, not evidence):\n";
inline constexpr std::string_view kPrevious =
    "\nPREVIOUS NARRATIVE (your own earlier writing; background, not evidence):\n";
inline constexpr std::string_view kNoPrevious = "(none yet: this is the first)";
inline constexpr std::string_view kPhasesHeader =
    "\nPHASES OF THEIR WORK (Ovel's grouping of their conversations, dated from the mail; background, not "
    "evidence):\n";
inline constexpr std::string_view kWriteNarrative =
    "\nWrite the updated narrative as the JSON object your instructions describe.";

}  // namespace ovel::brief::prompt
