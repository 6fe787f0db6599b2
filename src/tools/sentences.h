// Every sentence the tool set says to a model or shows the founder, in one
// place. "{}" marks a value filled in with fmt::format, in order.
#pragma once

#include <string_view>

namespace ovel::tools {

// Dispatch.
inline constexpr std::string_view kNotOffered = "`{}` is not available to this agent (tier `{}`)";
// Backquotes in these sentences set off text that is meant literally, such as tool names, ids,
// paths and argument names. Keep them when rewording, so a model can tell a literal value from the
// prose around it.
inline constexpr std::string_view kNeedsFolder = "`{}` needs an attached folder";
// Separate from kNotOffered, which also names a tier: this one is for a name that matches no tool
// at all, so changing the tier could not help.
inline constexpr std::string_view kNoSuchTool = "there is no tool called `{}`";
// A handler that threw something other than an exception.
inline constexpr std::string_view kToolFailed = "`{}` failed";

// Mail and index tools.
inline constexpr std::string_view kNoSubject = "(no subject)";
inline constexpr std::string_view kNotFetched = "(the text of this message has not been fetched yet)";
inline constexpr std::string_view kNeverStored = "(this message has no stored text)";
inline constexpr std::string_view kEncrypted = "(the text of this message is encrypted)";
inline constexpr std::string_view kPurged =
    "(the text of this message is not on this machine: Ovel deleted its copy on schedule before it was indexed)";
// Many answers come in pairs: a full sentence as the result, and a short lower-case line named
// with Summary that says what was done. Outcome::done takes them in that order, as the web tools
// show.
inline constexpr std::string_view kNoMail = "No messages indexed.";
inline constexpr std::string_view kNoMailSummary = "mail: nothing indexed";
// The "(s)" form serves one and many alike, so the count is the only value. kSearchedWeb instead
// takes the plural ending as a value of its own.
inline constexpr std::string_view kReadMessages = "read {} message(s)";
inline constexpr std::string_view kNoMessage = "no message with id `{}`";
// Six values in order: sender name, sender address, recipients, subject, time received, body.
// Swapping two strings would still compile and only show up as wrong output, so change the text
// and its caller together. The blank line parts the headers from the body.
inline constexpr std::string_view kMailText = "From: {} <{}>\nTo: {}\nSubject: {}\nReceived: {}\n\n{}";
inline constexpr std::string_view kReadOne = "read \u201c{}\u201d";
inline constexpr std::string_view kSearchNeedsQuery = "search needs a query";
// Names the tool list_chains, as other sentences here name theirs. Such a name has to match the
// row in TOOLS, so renaming a tool means searching this header too.
inline constexpr std::string_view kNothingMatches =
    "Nothing matches `{}`. Try fewer words, or list_chains to see what is there.";
// The empty and non-empty outcomes have separate sentences, so a search without hits reads
// "nothing" and not "0 hit(s)".
inline constexpr std::string_view kSearchedNothing = "searched for \u201c{}\u201d: nothing";
inline constexpr std::string_view kSearchedHits = "searched for \u201c{}\u201d: {} hit(s)";
// Adds a likely cause, because an empty index otherwise looks the same to a model as a founder who
// has no conversations.
inline constexpr std::string_view kNoChains =
    "No conversations indexed yet. The founder may not have synced their mail.";
inline constexpr std::string_view kNoChainsSummary = "chains: none yet";
inline constexpr std::string_view kNotSummarised = "(not summarised yet)";
inline constexpr std::string_view kReadChains = "read {} conversation(s)";
inline constexpr std::string_view kNoChain = "no conversation with id `{}`";
// The title comes first and the message count second.
inline constexpr std::string_view kReadChain = "read \u201c{}\u201d ({} messages)";
inline constexpr std::string_view kHistoryNeedsAddress = "history_with needs an email address";
inline constexpr std::string_view kNoHistory = "No messages to or from {} on this machine.";
inline constexpr std::string_view kNoHistorySummary = "history with {}: nothing";
inline constexpr std::string_view kHistorySummary = "history with {}: {} message(s)";
// Direction marks for a message in a history: the arrow before "them" marks incoming mail and the
// arrow after "you" marks outgoing mail.
inline constexpr std::string_view kFromThem = "\u2190 them";
inline constexpr std::string_view kFromYou = "you \u2192";
// Three values: local time, the same moment in UTC, and the weekday. The weekday is spelled out so
// that a model need not work it out from the date.
inline constexpr std::string_view kNow = "{} (local). {} (UTC). Day of week: {}.";
inline constexpr std::string_view kNowSummary = "checked the date";

// Memory tools.
inline constexpr std::string_view kNoReader = "no founder is signed in, so there is nothing to read";
// The counterpart of kNoReader for writing: without a founder there is nobody whose memory could
// be added to.
inline constexpr std::string_view kNoRememberer = "no founder is signed in, so there is nothing to remember for";
inline constexpr std::string_view kEverything = "everything you know about the founder";
inline constexpr std::string_view kNothingAt = "Nothing recorded under `{}` yet.";
inline constexpr std::string_view kNothingAtSummary = "checked memory for {} \u2014 nothing yet";
inline constexpr std::string_view kReadFact = "read what you know about {}";
// Unlike kNothingAt, this leaves its value without backquotes, so it reads as prose and not as a
// literal path.
inline constexpr std::string_view kNothingUnder = "Nothing recorded under {} yet.";
inline constexpr std::string_view kNothingUnderSummary = "checked memory ({}) \u2014 nothing yet";
inline constexpr std::string_view kReadNotes = "read {} memory note(s)";
// The four names are also listed in the description of read_memory in TOOLS. Both lists go to
// models, so they have to change together.
inline constexpr std::string_view kBadNamespace = "`namespace` must be one of you, people, areas or preferences";
// Names the argument `path` as well as saying what belongs in it, so the model can repeat the call
// with the right field filled.
inline constexpr std::string_view kNeedsPath = "a memory needs a name (`path`) \u2014 what or who it is about";
// Repeats the rule in the description of remember: only what the founder stated is kept, not what
// a model inferred. It names the ways forward, an exact sentence in `quote` or an answer to an
// open question, so the refusal is not a dead end.
inline constexpr std::string_view kNotStated =
    "I can only keep something you actually told me. Say it in your own words \u2014 pass your exact sentence "
    "as `quote` \u2014 or answer one of my open questions.";
// Either field is enough: `summary` gives a one-line version, `quote` keeps the founder's own
// words in its place.
inline constexpr std::string_view kNeedsSummary =
    "a memory needs a one-line `summary` \u2014 or your own words as `quote` to keep instead";
inline constexpr std::string_view kRemembered = "Remembered: {}";
inline constexpr std::string_view kRememberedSummary = "Remembered \u2014 {}";

// The agent creation tool.
inline constexpr std::string_view kCreateNeeds = "creating agents needs the local index and an acting agent";
// The first value is a complete reason without its closing full stop, which the sentence supplies.
// The three names are the tiers used in TOOLS, so a new tier has to be added here as well.
inline constexpr std::string_view kUseATier = "{}. Use corpus, reach or pipeline.";
inline constexpr std::string_view kNoRight =
    "{} was not given the right to create agents. That is a separate grant from creating it.";
// Three values: the depth limit, the agent's name and its present depth. With the limit of 2 that
// may_create applies, an agent at depth 2 reads "created 2 deep and ... is already at 2".
inline constexpr std::string_view kTooDeep = "agents may be created {} deep and {} is already at {}";
// The acting agent, its own tier, then the tier it asked for. The last two are both tier names and
// easy to swap.
inline constexpr std::string_view kTierAbove = "{} is `{}` and cannot create a `{}` agent";
// Five values: name, id, tier, depth and remit. The remit comes last because it is free text of
// any length. The middle sentence tells the model not to count on work from the new agent yet.
inline constexpr std::string_view kCreated =
    "Created `{}` (id {}), tier {}, depth {}. It has not run yet \u2014 the founder sees it first. Remit: {}";
inline constexpr std::string_view kCreatedSummary = "created the agent \u201c{}\u201d";

}  // namespace ovel::tools

namespace ovel::tools {

// Cloud data tools: the hint after each cloud failure, then the answers.
inline constexpr std::string_view kHintTasks = "Do not retry; work from the mail index instead.";
// An id the cloud does not know may have been made up or shortened by the model, so the hint
// points back to the tool that lists real ones.
inline constexpr std::string_view kHintTaskId = "Check the id came from list_tasks.";
// The hints after a failed write state the outcome outright, so that a model does not tell the
// founder the task exists.
inline constexpr std::string_view kHintNotSaved = "The task was not saved.";
inline constexpr std::string_view kHintChangeNotSaved = "The change was not saved.";
// history_with needs only the local store and no cloud scope, so it can still work when the
// contacts service does not.
inline constexpr std::string_view kHintPeople = "Try history_with if you know an address.";
inline constexpr std::string_view kHintPersonId = "Check the id came from list_people.";
inline constexpr std::string_view kHintBrief = "Work from the mail index instead.";
inline constexpr std::string_view kHintCalendar = "There may be a calendar in the attached folder.";
// The value is the failure text and comes first, so it has to be a finished sentence. Reading
// again matters because the model's picture of the task is out of date.
inline constexpr std::string_view kStaleTask = "{} Read the task again with read_task before changing it.";
inline constexpr std::string_view kNoTasks = "No tasks.";
inline constexpr std::string_view kNoTasksIn = "No tasks in `{}`.";
inline constexpr std::string_view kNoTasksSummary = "tasks: none";
inline constexpr std::string_view kReadTasks = "read {} task(s)";
// Five values: title, status, priority, due date and description. The description stands after a
// blank line because it can run over several lines; kNoDescription is the wording for an empty
// one.
inline constexpr std::string_view kTaskText = "{}\nStatus: {}\nPriority: {}\nDue: {}\n\n{}";
inline constexpr std::string_view kNoDescription = "(no description)";
inline constexpr std::string_view kReadTask = "read the task \u201c{}\u201d";
inline constexpr std::string_view kNeedsTitle = "a task needs a title";
// The id is part of the answer so that a later update_task call can use it without listing the
// tasks again.
inline constexpr std::string_view kAdded = "Added \u201c{}\u201d to the founder's list (id {}).";
inline constexpr std::string_view kAddedSummary = "added the task \u201c{}\u201d";
inline constexpr std::string_view kNeedsTaskId = "update_task needs a task id";
inline constexpr std::string_view kUpdated = "\u201c{}\u201d is now {}.";
inline constexpr std::string_view kUpdatedSummary = "updated \u201c{}\u201d";
inline constexpr std::string_view kNoPeople = "No people.";
inline constexpr std::string_view kNoPeopleSummary = "people: none";
inline constexpr std::string_view kReadPeople = "read {} person/people";
inline constexpr std::string_view kNoName = "(no name)";
inline constexpr std::string_view kNoAddress = "(no address)";
// Six values. The last two have no label, so whatever fills them has to make sense on a line of
// its own.
inline constexpr std::string_view kPersonText = "{}\nEmail: {}\nCompany: {}\nRole: {}\n{}\n{}";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kReadPerson = "read {}";
// Says when the brief is written, so its absence in the early hours does not read as a failure.
inline constexpr std::string_view kNoBrief = "No brief yet today. Ovel writes it in the morning.";
inline constexpr std::string_view kNoBriefSummary = "brief: not written yet";
inline constexpr std::string_view kBriefText = "Brief for {}\n{}\n\n{}";
inline constexpr std::string_view kReadBrief = "read the brief";
inline constexpr std::string_view kNothingAhead = "Nothing in the next {} days.";
inline constexpr std::string_view kCalendarClear = "calendar: clear";
// This and the next two stand in for missing event details, so no line is left with a gap.
inline constexpr std::string_view kNoTitle = "(no title)";
inline constexpr std::string_view kNobody = "nobody listed";
inline constexpr std::string_view kSomeone = "someone";
inline constexpr std::string_view kReadEvents = "read {} event(s)";

// Web tools.
inline constexpr std::string_view kSearchWebNeedsQuery = "search_web needs a query";
// The third value is the plural ending. search_web passes an empty string for one hit and "s"
// otherwise, giving "1 result", "0 results" and "2 results".
inline constexpr std::string_view kSearchedWeb = "searched the web for \u201c{}\u201d \u2014 {} result{}";
// The command-line road returns one finished text and not a list of hits, so there is no count to
// report.
inline constexpr std::string_view kSearchedWebCli = "searched the web for \u201c{}\u201d";
// Holds no "{}": cli_search puts a blank line and the query after it. The request for bare URLs
// matters because that road returns no separate sources.
inline constexpr std::string_view kSearchPrompt =
    "Search the web and answer in under 150 words. Cite the sources you used as bare URLs at the end. If you "
    "cannot find it, say so.";
inline constexpr std::string_view kSearchTimedOut = "the search did not finish within {}s";
inline constexpr std::string_view kCannotStartClaude = "could not start Claude CLI: {}";
inline constexpr std::string_view kSearchFailed = "the search failed: {}";
inline constexpr std::string_view kSearchNothing = "the search returned nothing";
// The first value is the URL as the model gave it, before trimming; the second is the URL parser's
// reason.
inline constexpr std::string_view kNotAUrl = "`{}` is not a URL: {}";
// The value is the scheme alone and not the whole URL, so an ftp link is answered with `ftp`.
inline constexpr std::string_view kNotWeb = "`{}` is not a web address. Only http and https.";
// For a lookup that gave no answer at all, for instance because the call was stopped. When the
// resolver reported a reason, kCannotResolveWhy carries it.
inline constexpr std::string_view kCannotResolve = "cannot resolve {}";
inline constexpr std::string_view kCannotResolveWhy = "cannot resolve {}: {}";
inline constexpr std::string_view kResolvedToNothing = "{} resolved to nothing";
inline constexpr std::string_view kPrivate =
    "{} is on this machine or its private network. fetch_url reads public pages only.";
inline constexpr std::string_view kCannotReachPage = "could not reach {}: {}";
// The host first, then the target. kSomewhereElse fills the second place when the target is
// missing or unprintable.
inline constexpr std::string_view kRedirects = "{} redirects to {}. Fetch that URL if you want it.";
inline constexpr std::string_view kSomewhereElse = "somewhere else";
inline constexpr std::string_view kRedirectSummary = "{}: redirect";
inline constexpr std::string_view kAnswered = "{} answered {}";
inline constexpr std::string_view kCannotReadPage = "could not read {}: {}";
// Not a full sentence: it fills the second place of kCannotReadPage. The figure is written out
// here and has to follow kMaxBody in web_tools.cpp.
inline constexpr std::string_view kTooLarge = "the page is larger than 10 MiB";
inline constexpr std::string_view kNothingReadable = "{} returned nothing readable";
// Appended directly to the cut text, so it starts with the ellipsis and brings its own blank line.
inline constexpr std::string_view kTruncated = "\u2026\n\n(page truncated)";
inline constexpr std::string_view kReadPage = "read {}";

// Folder, document and model tools.
inline constexpr std::string_view kFolderEmpty = "The folder is empty.";
inline constexpr std::string_view kFolderEmptySummary = "folder: empty";
inline constexpr std::string_view kFileLine = "{} ({} bytes)";
// Ends in a line break because the file lines follow it directly.
inline constexpr std::string_view kMoreFiles = "Showing the first {}; there are more.\n";
inline constexpr std::string_view kListedFiles = "listed {} file(s)";
inline constexpr std::string_view kCannotReadFile = "cannot read `{}`: {}";
inline constexpr std::string_view kIsFolder = "`{}` is a folder. Use list_files.";
// Gives the size in bytes, the same unit as kFileLine, so the model can compare it with the
// listing.
inline constexpr std::string_view kFileTooLarge = "`{}` is {} bytes, too large to read whole.";
inline constexpr std::string_view kNotText = "`{}` is not a text file.";
inline constexpr std::string_view kReadFileSummary = "read {}";
inline constexpr std::string_view kEmptyDoc = "refusing to write an empty document";
// The path and the word count. The closing sentence keeps a model from reporting a written
// document as one already delivered.
inline constexpr std::string_view kWritten = "Written to {} ({} words). The founder has not sent it.";
inline constexpr std::string_view kWroteSummary = "wrote {}";
// The "docs/" is part of the text, so the value is the name without that folder.
inline constexpr std::string_view kReadDocSummary = "read docs/{}";
inline constexpr std::string_view kNoDocs = "No documents yet.";
inline constexpr std::string_view kNoDocsSummary = "docs: none yet";
inline constexpr std::string_view kListedDocs = "listed {} document(s)";
inline constexpr std::string_view kAskNeedsQuestion = "ask_claude needs a question";
inline constexpr std::string_view kClaudeTimedOut = "Claude did not answer within {}s";
// The exit code comes first, then the detail.
inline constexpr std::string_view kClaudeExited = "Claude exited {}: {}";
inline constexpr std::string_view kClaudeNothing = "Claude returned nothing";
inline constexpr std::string_view kAskedClaude = "asked Claude";

}  // namespace ovel::tools
