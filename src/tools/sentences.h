// Every sentence the tool set says to a model or shows the founder, in one
// place. "{}" marks a value filled in with fmt::format, in order.
#pragma once

#include <string_view>

namespace ovel::tools {

// Dispatch.
inline constexpr std::string_view kNotOffered = "`{}` is not available to this agent (tier `{}`)";
inline constexpr std::string_view kNeedsFolder = "`{}` needs an attached folder";
inline constexpr std::string_view kNoSuchTool = "there is no tool called `{}`";
// A handler that threw something other than an exception.
inline constexpr std::string_view kToolFailed = "`{}` failed";

// Mail and index tools.
inline constexpr std::string_view kNoSubject = "(no subject)";
inline constexpr std::string_view kNotFetched = "(the text of this message has not been fetched yet)";
inline constexpr std::string_view kNeverStored = "(this message has no stored text)";
inline constexpr std::string_view kPurged =
    "(the text of this message is not on this machine: Ovel deleted its copy on schedule before it was indexed)";
inline constexpr std::string_view kNoMail = "No messages indexed.";
inline constexpr std::string_view kNoMailSummary = "mail: nothing indexed";
inline constexpr std::string_view kReadMessages = "read {} message(s)";
inline constexpr std::string_view kNoMessage = "no message with id `{}`";
inline constexpr std::string_view kMailText = "From: {} <{}>\nTo: {}\nSubject: {}\nReceived: {}\n\n{}";
inline constexpr std::string_view kReadOne = "read \u201c{}\u201d";
inline constexpr std::string_view kSearchNeedsQuery = "search needs a query";
inline constexpr std::string_view kNothingMatches =
    "Nothing matches `{}`. Try fewer words, or list_chains to see what is there.";
inline constexpr std::string_view kSearchedNothing = "searched for \u201c{}\u201d: nothing";
inline constexpr std::string_view kSearchedHits = "searched for \u201c{}\u201d: {} hit(s)";
inline constexpr std::string_view kNoChains =
    "No conversations indexed yet. The founder may not have synced their mail.";
inline constexpr std::string_view kNoChainsSummary = "chains: none yet";
inline constexpr std::string_view kNotSummarised = "(not summarised yet)";
inline constexpr std::string_view kReadChains = "read {} conversation(s)";
inline constexpr std::string_view kNoChain = "no conversation with id `{}`";
inline constexpr std::string_view kReadChain = "read \u201c{}\u201d ({} messages)";
inline constexpr std::string_view kHistoryNeedsAddress = "history_with needs an email address";
inline constexpr std::string_view kNoHistory = "No messages to or from {} on this machine.";
inline constexpr std::string_view kNoHistorySummary = "history with {}: nothing";
inline constexpr std::string_view kHistorySummary = "history with {}: {} message(s)";
inline constexpr std::string_view kFromThem = "\u2190 them";
inline constexpr std::string_view kFromYou = "you \u2192";
inline constexpr std::string_view kNow = "{} (local). {} (UTC). Day of week: {}.";
inline constexpr std::string_view kNowSummary = "checked the date";

// Memory tools.
inline constexpr std::string_view kNoReader = "no founder is signed in, so there is nothing to read";
inline constexpr std::string_view kNoRememberer = "no founder is signed in, so there is nothing to remember for";
inline constexpr std::string_view kEverything = "everything you know about the founder";
inline constexpr std::string_view kNothingAt = "Nothing recorded under `{}` yet.";
inline constexpr std::string_view kNothingAtSummary = "checked memory for {} \u2014 nothing yet";
inline constexpr std::string_view kReadFact = "read what you know about {}";
inline constexpr std::string_view kNothingUnder = "Nothing recorded under {} yet.";
inline constexpr std::string_view kNothingUnderSummary = "checked memory ({}) \u2014 nothing yet";
inline constexpr std::string_view kReadNotes = "read {} memory note(s)";
inline constexpr std::string_view kBadNamespace = "`namespace` must be one of you, people, areas or preferences";
inline constexpr std::string_view kNeedsPath = "a memory needs a name (`path`) \u2014 what or who it is about";
inline constexpr std::string_view kNotStated =
    "I can only keep something you actually told me. Say it in your own words \u2014 pass your exact sentence "
    "as `quote` \u2014 or answer one of my open questions.";
inline constexpr std::string_view kNeedsSummary =
    "a memory needs a one-line `summary` \u2014 or your own words as `quote` to keep instead";
inline constexpr std::string_view kRemembered = "Remembered: {}";
inline constexpr std::string_view kRememberedSummary = "Remembered \u2014 {}";

// The agent creation tool.
inline constexpr std::string_view kCreateNeeds = "creating agents needs the local index and an acting agent";
inline constexpr std::string_view kUseATier = "{}. Use corpus, reach or pipeline.";
inline constexpr std::string_view kNeedsAgentName = "an agent needs a name";
inline constexpr std::string_view kNeedsRemit = "an agent needs a remit \u2014 what it is for, in one sentence";
inline constexpr std::string_view kNoRight =
    "{} was not given the right to create agents. That is a separate grant from creating it.";
inline constexpr std::string_view kTooDeep = "agents may be created {} deep and {} is already at {}";
inline constexpr std::string_view kTierAbove = "{} is `{}` and cannot create a `{}` agent";
inline constexpr std::string_view kPreamble =
    "Start actionable work immediately. Do not stop at a plan, and do not describe what you are about to do "
    "instead of doing it. If you cannot finish, say exactly what you did, what you found, and the single next "
    "action.";
inline constexpr std::string_view kCreated =
    "Created `{}` (id {}), tier {}, depth {}. It has not run yet \u2014 the founder sees it first. Remit: {}";
inline constexpr std::string_view kCreatedSummary = "created the agent \u201c{}\u201d";

}  // namespace ovel::tools
