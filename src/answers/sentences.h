// Every text the local answers write, in one place. "{}" marks a value
// filled in with fmt::format, in order. Answers are Markdown for the chat.
#pragma once

#include <string_view>

namespace ovel::answers::sentence {

inline constexpr std::string_view kNoSubject = "(no subject)";

// Shared lines.
inline constexpr std::string_view kMessageLine = "- **{}** — {}, {}";
inline constexpr std::string_view kThreadLine = "- **{}** — {} wrote last, {} ({} ago)";
inline constexpr std::string_view kYou = "you";
inline constexpr std::string_view kToday = "today {}";
inline constexpr std::string_view kYesterday = "yesterday {}";
inline constexpr std::string_view kCounted = "_Counted over {} in your mailbox{}._";
inline constexpr std::string_view kLastSyncedPart = ", last synced {}";
inline constexpr std::string_view kNeverSynced = "Note: {} has never synced, so nothing from it is counted.";
inline constexpr std::string_view kSyncedLongAgo = "Note: {} last synced {} — anything since is not in the index.";
inline constexpr std::string_view kLastAttemptFailed = "Note: the last sync attempt failed ({}).";
inline constexpr std::string_view kMore = "\n\n…and {} more.";

// Several senders answer to one phrase.
inline constexpr std::string_view kCandidateLine = "- **{}** — {}, {}, last {}";
inline constexpr std::string_view kAmbiguous =
    "{} people in your mail answer to \"{}\":\n\n{}\n\nWhich one? Ask again with the address and I'll answer from "
    "the index.";
inline constexpr std::string_view kAmbiguousSummary = "\"{}\" is ambiguous: {} senders match";

// What this computer can answer, and the time.
inline constexpr std::string_view kCapabilities =
    "On this device, without a model, I can answer from your index of {} across {}:\n\n"
    "- **Mail** — unread, newest, starred, attachments, how much came in and from whom, anything from a person or a "
    "domain\n"
    "- **People** — when someone last wrote, when you last wrote to them, whether they replied, whether you did, who "
    "is waiting on you and who you are waiting on\n"
    "- **Suggested** — what you owe, what is owed to you, what is due or overdue, with anyone by name, what got "
    "settled\n"
    "- **Memory** — what you have told me about yourself, people, areas and preferences\n"
    "- **The brief**, what happened overnight, which agents ran, quests, notifications, and whether sync is healthy\n\n"
    "Anything else — summaries, drafts, judgement, your calendar, tasks and contacts — goes to the model you have "
    "connected.";
inline constexpr std::string_view kCapabilitiesSummary = "capabilities";
inline constexpr std::string_view kNow = "It is **{}**, {} local time ({} UTC).";
inline constexpr std::string_view kNowSummary = "now: {}";

// The mailbox as a whole.
inline constexpr std::string_view kEmptyIndex = "Nothing is indexed yet — no mailbox has synced on this device.";
inline constexpr std::string_view kEmptyIndexSummary = "mailbox: empty";
inline constexpr std::string_view kSpanPart = ", from {} to {}";
inline constexpr std::string_view kMailboxSize = "**{}** in your index{}, in {}.";
inline constexpr std::string_view kMailboxSizeSummary = "mailbox: {} messages, {} chains";
inline constexpr std::string_view kMailboxSpan =
    "Your mail goes back to **{}**; the newest message is from {}. That is {} across {}.";
inline constexpr std::string_view kMailboxSpanSummary = "mail spans {} to {}";
inline constexpr std::string_view kReceivedNone = "No mail came in {}.";
inline constexpr std::string_view kReceivedNoneSummary = "received {}: none";
inline constexpr std::string_view kReceived = "**{}** came in {}.";
inline constexpr std::string_view kReceivedSummary = "received {}: {}";
inline constexpr std::string_view kNobodyWrote = "Nobody wrote to you {}.";
inline constexpr std::string_view kSomeWrote = "**{}** wrote to you {}.";
inline constexpr std::string_view kDistinctSummary = "distinct senders {}: {}";
inline constexpr std::string_view kNoTopSender = "No one has written to you{} that the classifier reads as a person.";
inline constexpr std::string_view kNoTopSenderSummary = "top senders: none";
inline constexpr std::string_view kSenderLine = "- **{}** — {}, last {}";
inline constexpr std::string_view kTopSenders =
    "**{}** writes to you most{}, with {}.\n\n{}\n\n_People only — newsletters, notifications and receipts are left "
    "out._";
inline constexpr std::string_view kTopSendersSummary = "top sender{}: {} ({})";
inline constexpr std::string_view kFromLabel = " from {}";
inline constexpr std::string_view kNoAttachments = "No messages with attachments{} in the index.";
inline constexpr std::string_view kNoAttachmentsSummary = "attachments{}: none";
inline constexpr std::string_view kAttachments =
    "**{}** with attachments{}.\n\n{}{}\n\n_Filenames are not indexed, so this is the messages that carry them; open "
    "one to see the files._";
inline constexpr std::string_view kAttachmentsSummary = "attachments{}: {}";
inline constexpr std::string_view kUnflaggedNote =
    "Note: {} of these are IMAP rows that never carried a read flag, so they read as unread whether or not you "
    "opened them. Without those: **{}**.";
inline constexpr std::string_view kAllRead = "Nothing unread — all {} in the index are read.";
inline constexpr std::string_view kUnreadZeroSummary = "unread: 0";
inline constexpr std::string_view kUnread = "**{}** unread.";
inline constexpr std::string_view kUnreadSummary = "unread: {}";
inline constexpr std::string_view kNewest = "The newest message is **{}** from {}, {}.\n\nBefore it:\n{}";
inline constexpr std::string_view kNewestSummary = "newest: \"{}\" from {} at {}";
inline constexpr std::string_view kNothingStarred = "Nothing is starred.";
inline constexpr std::string_view kStarredZeroSummary = "starred: 0";
inline constexpr std::string_view kStarred = "**{}** starred.\n\n{}";
inline constexpr std::string_view kStarredSummary = "starred: {}";
inline constexpr std::string_view kUnclassifiedPart = "\n\n_{} not yet classified and not counted in the percentages._";
inline constexpr std::string_view kNoClassYet =
    "The classifier has not reached any rows yet, so there is no breakdown to give.";
inline constexpr std::string_view kClassShare = "**{}** of your classified mail is {} — {} of {}.{}";
inline constexpr std::string_view kClassSummary = "class {}: {} of {}";
inline constexpr std::string_view kUnclassifiedSummary = "class breakdown: unclassified";
inline constexpr std::string_view kClassLine = "- {} — {} ({})";
inline constexpr std::string_view kBreakdown = "Of {} classified messages:\n\n{}{}";
inline constexpr std::string_view kBreakdownSummary = "class breakdown: {}";

// One sender, or one sender domain.
inline constexpr std::string_view kSince = " since {}";
inline constexpr std::string_view kNoMailFrom = "No {}mail from **{}** ({}){} in the index{}.";
inline constexpr std::string_view kUnreadCaveat =
    "Note: IMAP rows without a read flag are counted as unread, so a real unread count can only be lower.";
inline constexpr std::string_view kFromNoneSummary = "{}from {}{}: none";
inline constexpr std::string_view kMailFrom = "**{}** {}from **{}** ({}){}.";
inline constexpr std::string_view kMostRecent = "\n\nMost recent: {}";
inline constexpr std::string_view kFromSummary = "{}from {}{}: {}";
inline constexpr std::string_view kNothingFrom = "Nothing from **{}** ({}) in the index.";
inline constexpr std::string_view kLastFromNoneSummary = "last from {}: none";
inline constexpr std::string_view kLastEmailed = "**{}** last emailed you **{}** — \"{}\" ({} ago).";
inline constexpr std::string_view kQuote = "\n\n> {}";
inline constexpr std::string_view kInTotal = "\n\n{} from them in total.";
inline constexpr std::string_view kLastFromSummary = "last from {}: {} \"{}\"";
inline constexpr std::string_view kNothingFromDomain = "Nothing from anyone at **{}**{} in the index.";
inline constexpr std::string_view kDomainNoneSummary = "from @{}{}: none";
inline constexpr std::string_view kFromDomain = "**{}** from people at **{}**{}.";
inline constexpr std::string_view kDomainSummary = "from @{}{}: {}";
inline constexpr std::string_view kThreadsNote =
    "_Read off the threads — sent mail in this index carries no recipients, so \"to\" means \"in a thread they wrote "
    "in\"._";
inline constexpr std::string_view kNeverWroteTo = "No message from you in any thread with **{}** ({}).\n\n{}";
inline constexpr std::string_view kLastToNoneSummary = "last to {}: none";
inline constexpr std::string_view kLastWroteTo =
    "You last wrote in a thread with **{}** on **{}** — \"{}\" ({} ago).\n\n{}";
inline constexpr std::string_view kLastToSummary = "last to {}: {} \"{}\"";

}  // namespace ovel::answers::sentence
