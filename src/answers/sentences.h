// Every text the local answers write, in one place. "{}" marks a value
// filled in with fmt::format, in order. Answers are Markdown for the chat.
#pragma once

#include <string_view>

namespace ovel::answers::sentence {

// Being constexpr lets the templates below go to fmt::format by name. Where fmt checks formats at
// compile time, a slot without an argument fails to build, but two swapped strings or one argument
// too many do not. When rewording moves a slot, check the argument order at the callers.
inline constexpr std::string_view kNoSubject = "(no subject)";

// Shared lines.
inline constexpr std::string_view kMessageLine = "- **{}** — {}, {}";
// The word "ago" is part of the template, so the last value must be a bare length of time such as
// "3 days". The same holds for the other templates that write "ago" after a slot.
inline constexpr std::string_view kThreadLine = "- **{}** — {} wrote last, {} ({} ago)";
// Lower case because it stands inside a line, as in "you wrote last".
inline constexpr std::string_view kYou = "you";
inline constexpr std::string_view kToday = "today {}";
inline constexpr std::string_view kYesterday = "yesterday {}";
// The second slot touches the word "mailbox", so its value brings its own separator. With
// kLastSyncedPart it reads "_Counted over 120 messages in your mailbox, last synced today
// 09:15._"; with an empty value the sentence still closes properly.
inline constexpr std::string_view kCounted = "_Counted over {} in your mailbox{}._";
inline constexpr std::string_view kLastSyncedPart = ", last synced {}";
// Notes are whole sentences with no line breaks of their own: count_from shows how they travel, as
// a list handed to finished beside the body.
inline constexpr std::string_view kNeverSynced = "Note: {} has never synced, so nothing from it is counted.";
inline constexpr std::string_view kSyncedLongAgo = "Note: {} last synced {} — anything since is not in the index.";
// The reason goes in brackets here, so it can be any short phrase. In the partial variant below it
// completes a sentence after "but", so there it must be a clause without a closing full stop.
inline constexpr std::string_view kLastAttemptFailed = "Note: the last sync attempt failed ({}).";
// A read that stored the mail and left something for the next one.
inline constexpr std::string_view kLastAttemptPartial = "Note: the last sync attempt went through, but {}.";
// Takes the number left out, not the total. The blank line at the front ends the Markdown list it
// is appended to; without it the text would run on in the last item.
inline constexpr std::string_view kMore = "\n\n…and {} more.";

// Several senders answer to one phrase.
inline constexpr std::string_view kCandidateLine = "- **{}** — {}, {}, last {}";
// The first slot is a bare number before a fixed "people", so the wording suits two or more
// candidates. That agrees with settle, which makes a lone candidate One and not Ambiguous.
inline constexpr std::string_view kAmbiguous =
    "{} people in your mail answer to \"{}\":\n\n{}\n\nWhich one? Ask again with the address and I'll answer from "
    "the index.";
// The summary texts go into LocalAnswer's summary, next to the longer body. They carry no
// Markdown, so bold or italics should not be copied over from the matching body.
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
// Local time comes before UTC. Only the order of the arguments keeps the two apart, as either
// would fit the other's slot.
inline constexpr std::string_view kNow = "It is **{}**, {} local time ({} UTC).";
inline constexpr std::string_view kNowSummary = "now: {}";

// The mailbox as a whole.
inline constexpr std::string_view kEmptyIndex = "Nothing is indexed yet — no mailbox has synced on this device.";
inline constexpr std::string_view kEmptyIndexSummary = "mailbox: empty";
inline constexpr std::string_view kSpanPart = ", from {} to {}";
// The middle slot takes kSpanPart or nothing: "**120 messages** in your index, from 3 May to 9
// June, in 40 conversations." The counts bring their own nouns.
inline constexpr std::string_view kMailboxSize = "**{}** in your index{}, in {}.";
// Here the nouns are fixed, so the slots take bare numbers; a value such as "120 messages" from
// the body would repeat the noun.
inline constexpr std::string_view kMailboxSizeSummary = "mailbox: {} messages, {} chains";
inline constexpr std::string_view kMailboxSpan =
    "Your mail goes back to **{}**; the newest message is from {}. That is {} across {}.";
inline constexpr std::string_view kMailboxSpanSummary = "mail spans {} to {}";
// The template supplies the space before the period, so the phrase starts with its preposition, as
// kLastSevenDays does: "No mail came in in the last 7 days."
inline constexpr std::string_view kReceivedNone = "No mail came in {}.";
inline constexpr std::string_view kReceivedNoneSummary = "received {}: none";
inline constexpr std::string_view kReceived = "**{}** came in {}.";
inline constexpr std::string_view kReceivedSummary = "received {}: {}";
inline constexpr std::string_view kNobodyWrote = "Nobody wrote to you {}.";
inline constexpr std::string_view kSomeWrote = "**{}** wrote to you {}.";
inline constexpr std::string_view kDistinctSummary = "distinct senders {}: {}";
// This slot touches "you", so the period must bring a leading space, unlike in kReceivedNone. A
// phrase made for one cannot go into the other unchanged.
inline constexpr std::string_view kNoTopSender = "No one has written to you{} that the classifier reads as a person.";
inline constexpr std::string_view kNoTopSenderSummary = "top senders: none";
inline constexpr std::string_view kSenderLine = "- **{}** — {}, last {}";
// Slots in order: the top name, the period with its leading space, the count, and the list. The
// closing note states who is left out, so it has to change together with the filter behind the
// list.
inline constexpr std::string_view kTopSenders =
    "**{}** writes to you most{}, with {}.\n\n{}\n\n_People only — newsletters, notifications and receipts are left "
    "out._";
inline constexpr std::string_view kTopSendersSummary = "top sender{}: {} ({})";
// Fits the slot right after "attachments" in the templates below. The leading space belongs here
// so that an answer about everyone's attachments can pass an empty value.
inline constexpr std::string_view kFromLabel = " from {}";
inline constexpr std::string_view kNoAttachments = "No messages with attachments{} in the index.";
inline constexpr std::string_view kNoAttachmentsSummary = "attachments{}: none";
// The third and fourth slots stand side by side: the list, then a remainder such as kMore, which
// brings its own blank line, or nothing when the list is complete.
inline constexpr std::string_view kAttachments =
    "**{}** with attachments{}.\n\n{}{}\n\n_Filenames are not indexed, so this is the messages that carry them; open "
    "one to see the files._";
inline constexpr std::string_view kAttachmentsSummary = "attachments{}: {}";
// The second number is what remains after subtraction: 40 unread, 12 of them without a flag, gives
// 12 and then 28. The subtraction is left to the caller.
inline constexpr std::string_view kUnflaggedNote =
    "Note: {} of these are IMAP rows that never carried a read flag, so they read as unread whether or not you "
    "opened them. Without those: **{}**.";
inline constexpr std::string_view kAllRead = "Nothing unread — all {} in the index are read.";
inline constexpr std::string_view kUnreadZeroSummary = "unread: 0";
inline constexpr std::string_view kUnread = "**{}** unread.";
inline constexpr std::string_view kUnreadSummary = "unread: {}";
// "Before it:" is fixed text, so the wording suits an index with at least two messages. Subject,
// sender and time come in the same order as in the summary below.
inline constexpr std::string_view kNewest = "The newest message is **{}** from {}, {}.\n\nBefore it:\n{}";
inline constexpr std::string_view kNewestSummary = "newest: \"{}\" from {} at {}";
inline constexpr std::string_view kNothingStarred = "Nothing is starred.";
inline constexpr std::string_view kStarredZeroSummary = "starred: 0";
inline constexpr std::string_view kStarred = "**{}** starred.\n\n{}";
inline constexpr std::string_view kStarredSummary = "starred: {}";
// Starts with a blank line because it fills a slot that directly follows finished text, such as
// the last one in kClassShare or kBreakdown.
inline constexpr std::string_view kUnclassifiedPart = "\n\n_{} not yet classified and not counted in the percentages._";
inline constexpr std::string_view kNoClassYet =
    "The classifier has not reached any rows yet, so there is no breakdown to give.";
// The share is of classified mail: with 50 of 200 classified messages it is 25%, and 10
// unclassified ones do not enter the 200. The template has no percent sign, so the first value
// must include it.
inline constexpr std::string_view kClassShare = "**{}** of your classified mail is {} — {} of {}.{}";
inline constexpr std::string_view kClassSummary = "class {}: {} of {}";
inline constexpr std::string_view kUnclassifiedSummary = "class breakdown: unclassified";
inline constexpr std::string_view kClassLine = "- {} — {} ({})";
inline constexpr std::string_view kBreakdown = "Of {} classified messages:\n\n{}{}";
inline constexpr std::string_view kBreakdownSummary = "class breakdown: {}";

// One sender, or one sender domain.
inline constexpr std::string_view kSince = " since {}";
// count_from fills this with the unread word, label, addresses, period and kSince. The first value
// ends in a space and the last two start with one, so each can be empty and the sentence still
// reads right.
inline constexpr std::string_view kNoMailFrom = "No {}mail from **{}** ({}){} in the index{}.";
// A row without a flag can add to the unread count but not take from it, hence "only be lower".
// count_from adds this to an unread answer of none, and only if the index holds such rows.
inline constexpr std::string_view kUnreadCaveat =
    "Note: IMAP rows without a read flag are counted as unread, so a real unread count can only be lower.";
inline constexpr std::string_view kFromNoneSummary = "{}from {}{}: none";
// With three unread messages this opens "**3 messages** unread from"; without the unread word it
// goes straight on to "from".
inline constexpr std::string_view kMailFrom = "**{}** {}from **{}** ({}){}.";
inline constexpr std::string_view kMostRecent = "\n\nMost recent: {}";
inline constexpr std::string_view kFromSummary = "{}from {}{}: {}";
inline constexpr std::string_view kNothingFrom = "Nothing from **{}** ({}) in the index.";
inline constexpr std::string_view kLastFromNoneSummary = "last from {}: none";
// The order is label, time, subject, age. Two of these come from the same timestamp: when() gives
// the date and ago() the length of time, without the word "ago".
inline constexpr std::string_view kLastEmailed = "**{}** last emailed you **{}** — \"{}\" ({} ago).";
inline constexpr std::string_view kQuote = "\n\n> {}";
// The blank line in front is what ends the quote: in Markdown, text on the very next line would
// still count as part of it.
inline constexpr std::string_view kInTotal = "\n\n{} from them in total.";
// The middle slot gets the stored received_at value as it is, not the worded date the body shows.
inline constexpr std::string_view kLastFromSummary = "last from {}: {} \"{}\"";
inline constexpr std::string_view kNothingFromDomain = "Nothing from anyone at **{}**{} in the index.";
// The "@" is part of the summary, so the domain is passed without one. The body texts show the
// bare domain, and one value serves both.
inline constexpr std::string_view kDomainNoneSummary = "from @{}{}: none";
inline constexpr std::string_view kFromDomain = "**{}** from people at **{}**{}.";
inline constexpr std::string_view kDomainSummary = "from @{}{}: {}";
// Passed as the last argument to the two templates about the founder's own messages, not written
// into them, so the explanation is kept in one place.
inline constexpr std::string_view kThreadsNote =
    "_Read off the threads — sent mail in this index carries no recipients, so \"to\" means \"in a thread they wrote "
    "in\"._";
// Worded as "no message in any thread" and not as "you never wrote", because the index cannot tell
// who a sent message went to.
inline constexpr std::string_view kNeverWroteTo = "No message from you in any thread with **{}** ({}).\n\n{}";
inline constexpr std::string_view kLastToNoneSummary = "last to {}: none";
inline constexpr std::string_view kLastWroteTo =
    "You last wrote in a thread with **{}** on **{}** — \"{}\" ({} ago).\n\n{}";
inline constexpr std::string_view kLastToSummary = "last to {}: {} \"{}\"";

}  // namespace ovel::answers::sentence

namespace ovel::answers::sentence {

// Threads and replies.
inline constexpr std::string_view kNothingToReplyTo =
    "Nothing from **{}** ({}) in the index, so there is nothing to have replied to.";
inline constexpr std::string_view kNothingToReplyToSummary = "replied to {}: nothing to reply to";
inline constexpr std::string_view kAllYours = "**Yes.** The last word in every thread with **{}** is yours — most recently \"{}\", {}.\n\n{}";
// The third slot is the verb, which has to agree with the count in the first: "1 thread" takes
// "is", "3 threads" takes "are". The last two slots are the list and a closing note.
inline constexpr std::string_view kNotYetReplied = "**Not yet** — {} with **{}** {} waiting on you:\n\n{}\n\n{}";
// Summaries speak from the founder's side, as in "waiting on me" and "my reply", while the answers
// say "you". Keep the two voices apart when adding a pair.
inline constexpr std::string_view kRepliedSummary = "replied to {}: {} threads waiting on me";
inline constexpr std::string_view kNoMailAtAll = "Nothing from **{}** ({}) in the index at all.";
inline constexpr std::string_view kNoMailAtAllSummary = "reply from {}: no mail from them";
// The fifth slot follows the full stop directly, and kMoreEndOnYours fits it with its leading
// space. An empty value leaves the sentence complete.
inline constexpr std::string_view kNoReplyYet = "**Not yet.** Your message in \"{}\" on {} has no reply from **{}** ({} ago).{}\n\n{}";
inline constexpr std::string_view kMoreEndOnYours = " {} threads with them end on your message.";
inline constexpr std::string_view kTheyReplied = "**Yes** — {} wrote last, in \"{}\" {}.{}\n\n{}";
// The second slot is the plural ending: 2 and "s" give " 2 other threads still end on your
// message."
inline constexpr std::string_view kOthersEndOnYours = " {} other thread{} still end on your message.";
inline constexpr std::string_view kReplySummary = "reply from {}: last word {} on {}";
inline constexpr std::string_view kNarrowed = " — narrowed to older than {} days";
// The text spells out which threads qualify, so a change to that selection has to be made here as
// well. The last slot sits before the full stop and closing underscore; kNarrowed fits there and
// stays inside the italics.
inline constexpr std::string_view kAwaitingMeHeader =
    "_Threads from the last {} days where a person wrote last: ones you had already replied in, ones triage marked as "
    "wanting a reply, and anything older than {} days{}._";
inline constexpr std::string_view kNobodyWaiting = "Nobody is waiting on a reply from you.\n\n{}";
inline constexpr std::string_view kAwaitingMeNoneSummary = "awaiting my reply: none";
// "Oldest first" is a promise about the list in the second slot: it must arrive in that order, the
// reverse of the newest-first lists in the sender answers.
inline constexpr std::string_view kWaitingOnYou = "**{}** waiting on you, oldest first:\n\n{}{}\n\n{}";
inline constexpr std::string_view kAwaitingMeSummary = "awaiting my reply: {}";
inline constexpr std::string_view kSent = " sent {}";
// Opens with a comma because it continues the word "before" in kAwaitingThemHeader. With 5 and 90
// it reads "before, unanswered for 5+ days, from the last 90 days".
inline constexpr std::string_view kTheirScope = ", unanswered for {}+ days, from the last {} days";
inline constexpr std::string_view kAwaitingThemHeader =
    "_Threads where you wrote last and someone else had written before{} — a message to a new address with no reply "
    "yet is not in the index as a thread with them._";
// The first slot sits between "Nothing" and "is", where kSent fits: "Nothing sent yesterday is
// waiting on a reply from anyone else." Left empty, the sentence covers all times.
inline constexpr std::string_view kNothingWaitingOnOthers = "Nothing{} is waiting on a reply from anyone else.\n\n{}\n\n{}";
inline constexpr std::string_view kAwaitingThemNoneSummary = "awaiting their reply{}: none";
inline constexpr std::string_view kStillUnanswered = "**{}**{} still unanswered, oldest first:\n\n{}{}\n\n{}\n\n{}";
inline constexpr std::string_view kAwaitingThemSummary = "awaiting their reply{}: {}";
// The 90 days are fixed text here, not a slot as in kAwaitingMeHeader, so a different window in
// the query needs an edit to this line too.
inline constexpr std::string_view kChasedHeader =
    "_Threads from the last 90 days ending on two of your messages in a row, with someone else earlier in them._";
inline constexpr std::string_view kNotChased = "No thread ends on two of your messages with nothing back.\n\n{}";
inline constexpr std::string_view kChasedNoneSummary = "chased twice: none";
inline constexpr std::string_view kChased = "**{}** you have chased twice with nothing back:\n\n{}\n\n{}";
inline constexpr std::string_view kChasedSummary = "chased twice: {}";
inline constexpr std::string_view kNoThreadsWith = "No threads with **{}** ({}) in the index.";
inline constexpr std::string_view kNoThreadsWithSummary = "threads with {}: none";
// The values are the thread count with its noun, the label, the threads ending on their message,
// those ending on yours, then the list and its remainder.
inline constexpr std::string_view kThreadsWith = "**{}** with **{}**; {} end on their message, {} on yours.\n\n{}{}";
inline constexpr std::string_view kThreadsWithSummary = "threads with {}: {}";
inline constexpr std::string_view kNoFirstContactSummary = "first contact {}: none";
inline constexpr std::string_view kFirstContact =
    "The first message from **{}** in your index is **{}** — \"{}\", {} ago. {} from them since.";
inline constexpr std::string_view kFirstContactSummary = "first from {}: {}";
inline constexpr std::string_view kLastSevenDays = "in the last 7 days";
inline constexpr std::string_view kUntitled = "(untitled)";
inline constexpr std::string_view kNoActiveChain = "No conversation had a message {}.";
inline constexpr std::string_view kNoActiveChainSummary = "active chains {}: none";
inline constexpr std::string_view kChainLine = "- **{}** — {}, last {}";
inline constexpr std::string_view kActiveChains =
    "**{}** had a message {}:\n\n{}{}\n\n_\"Live\" here means a message in that window — nothing more._";
inline constexpr std::string_view kActiveChainsSummary = "active chains {}: {}";

}  // namespace ovel::answers::sentence

namespace ovel::answers::sentence {

// The obligation ledger.
inline constexpr std::string_view kObligationLine = "- **{}** ({}){} — {}";
// This and the next two fill the brackets of kObligationLine, which already has the parentheses.
inline constexpr std::string_view kYourMove = "your move";
inline constexpr std::string_view kTheirMove = "{}'s move";
inline constexpr std::string_view kShared = "shared";
// This and the next three are choices for the third slot of kObligationLine. Each opens with " — "
// because the slot touches the closing bracket, and an item with nothing to say about a date can
// leave it empty.
inline constexpr std::string_view kTooOld = " — dated, but too far back to trust";
// Takes the due date and then the bare length of time: "due 3 May, **2 days overdue**".
inline constexpr std::string_view kDuePassed = " — due {}, **{} overdue**";
inline constexpr std::string_view kDueAhead = " — due {}";
// Quotes a deadline as it was worded, where no date is given to show.
inline constexpr std::string_view kDueRaw = " — \"{}\"";
// The conversations read of those the passes read, the Mail page's "Read by
// Ovel" count.
inline constexpr std::string_view kExtractorLine =
    "_The extractor has read {} of {} conversations; what it has not read is not on the ledger._";
inline constexpr std::string_view kLedgerEmpty = "Nothing is on the ledger yet.";
// The number is the open total, and the wording says that all of it is someone else's move. It
// therefore suits a ledger with open items of which none is yours; kNothingOpen is for no open
// items.
inline constexpr std::string_view kNothingMine = "Nothing is waiting on you. {} open on the ledger, all someone else's move.";
inline constexpr std::string_view kNothingTheirs = "Nothing is waiting on anyone else. {} open on the ledger, all yours.";
inline constexpr std::string_view kNothingOpen = "Nothing open on the ledger — {} settled.";
inline constexpr std::string_view kMineHead = "**{}** your move:";
inline constexpr std::string_view kTheirsHead = "**{}** owed to you:";
inline constexpr std::string_view kAllHead = "**{}** open — {} your move, {} theirs:";
inline constexpr std::string_view kObligationsSummary = "obligations ({}): {} open, {} mine, {} settled";
inline constexpr std::string_view kNothingDue = "Nothing on the ledger is due {}.";
inline constexpr std::string_view kDueHead = "**{}** due {}:";
// The second and third slots are verbs that follow the count: 1 takes "has" and "is", 3 takes
// "have" and "are".
inline constexpr std::string_view kUndatedNote = "_{} open {} no resolved date and {} not counted here._";
inline constexpr std::string_view kTooOldNote = "_{} carry a date too far back to trust — not called overdue._";
// Undated and too old items are reported beside the due count, not within it: 2 due with 5 undated
// and 1 too old reads "2 (5 undated, 1 too old to trust)".
inline constexpr std::string_view kDueSummary = "due {}: {} ({} undated, {} too old to trust)";
inline constexpr std::string_view kNothingSince = "Nothing {} {}, as far as the ledger saw.";
inline constexpr std::string_view kSinceHead = "**{}** {} {}; {} still open:";
// The count comes third here but first in kSinceHead, so the argument list of one cannot be reused
// for the other.
inline constexpr std::string_view kSinceSummary = "obligations since {} ({}): {} ({} open)";
inline constexpr std::string_view kUndatedHead = "**{}** of {} open obligations have no resolved date:";
// Reads right with at least one open obligation; kNothingOpenAtAll is the text for none.
inline constexpr std::string_view kAllDated = "Every one of the {} open obligations has a resolved date.";
inline constexpr std::string_view kUndatedSummary = "undated: {} of {}";
inline constexpr std::string_view kNothingOpenAtAll = "Nothing open on the ledger.";
inline constexpr std::string_view kOldestNoneSummary = "oldest open: none";
inline constexpr std::string_view kOldestHead = "The oldest open {} is **{}** — on the ledger since {}, {} ago:";
inline constexpr std::string_view kOldestSummary = "oldest open ({}): {} since {}";
// The closing number covers the whole ledger, not this person, so it can be above zero although
// nothing is owed to them.
inline constexpr std::string_view kNothingYouOwe = "Nothing open that you owe **{}** ({}). {} open on the ledger in total.";
inline constexpr std::string_view kYouOwe = "**{}** you owe **{}**:";
inline constexpr std::string_view kNothingTheyOwe = "Nothing open that **{}** ({}) owes you. {} open on the ledger in total.";
inline constexpr std::string_view kTheyOwe = "**{}** **{}** owes you:";
inline constexpr std::string_view kNothingBetween =
    "Nothing open between you and **{}** ({}). {} open on the ledger in total.";
inline constexpr std::string_view kBetween = "**{}** open between you and **{}**:";
inline constexpr std::string_view kWithSummary = "obligations with {} ({}): {}";
inline constexpr std::string_view kNothingSettled = "Nothing was settled {}.";
// The order is total, period, settled by you, settled by the app: 5 settled can split into 3 and
// 2.
inline constexpr std::string_view kSettledHead = "**{}** settled {} — {} by you, {} by Ovel:";
inline constexpr std::string_view kSettledSummary = "settled {}: {}";

}  // namespace ovel::answers::sentence

namespace ovel::answers::sentence {

// Memory and the brief.
inline constexpr std::string_view kMemoryEverything = "What you have told me, as it stands:";
// The value opens the sentence, so it should come with a capital letter.
inline constexpr std::string_view kMemoryKind = "{} — what you have stated:";
inline constexpr std::string_view kMemoryAbout = "What you have told me about **{}**:";
inline constexpr std::string_view kNothingStated =
    "Nothing stated yet. Memory holds only what you tell me — say \"remember that…\" and it goes here.";
inline constexpr std::string_view kNothingStatedUnder = "Nothing stated under {} yet. Memory holds only what you tell me.";
inline constexpr std::string_view kMemoryEmptySummary = "memory: empty";
inline constexpr std::string_view kMemoryHeading = "\n\n**{}**";
// This line and kMemoryHeading carry their line breaks in front, so a body is built by appending
// them one after another. kMessageLine has no break, and its lines need joining. The last slot
// takes kYouSaid or nothing.
inline constexpr std::string_view kMemoryLine = "\n- {} _[{}]_{}";
inline constexpr std::string_view kYouSaid = " — you said: \"{}\"";
// The second slot takes one of the next two phrases: "4 facts stated in memory." or the longer
// one, which warns that a match on the name may catch a namesake.
inline constexpr std::string_view kMemoryFooter = "\n\n_{} stated {}. Only what a person said stands here; nothing inferred._";
inline constexpr std::string_view kInMemory = "in memory";
inline constexpr std::string_view kThatMention = "that mention them — matched on the name, so a namesake would match too";
inline constexpr std::string_view kMemorySummary = "memory ({}): {} facts";
inline constexpr std::string_view kBrief = "{}{}\n\n_Written on this device at {}._";
// The blank line is at the end here, since this part comes before the text in the first slot of
// kBrief. Without a headline, the empty value leaves no gap at the top.
inline constexpr std::string_view kBriefHeadline = "**{}**\n\n";
inline constexpr std::string_view kBriefWritten = "**Yes** — today's brief was written at {}{}.";
inline constexpr std::string_view kBriefWrittenHeadline = ": \"{}\"";
inline constexpr std::string_view kBriefSummary = "brief for {}: {}";
// This and the next text start with a space to fit the last slot of kNoBrief, after its full stop.
// The value is a phrase such as "3 times".
inline constexpr std::string_view kBriefRan = " The brief pass has run {} in the last week.";
inline constexpr std::string_view kBriefDidNotRun = " The brief pass has not run in the last week.";
inline constexpr std::string_view kNoBrief = "No brief for {} yet.{}";
inline constexpr std::string_view kNoBriefSummary = "brief for {}: none";
// The blank line above the rule is needed: in Markdown, "---" directly under a line of text turns
// that text into a heading.
inline constexpr std::string_view kOvernight = "{}\n\n---\n\n{}";
inline constexpr std::string_view kOvernightSummary = "overnight: {}; {}";

// What Ovel itself did.
inline constexpr std::string_view kNoMailbox = "No mailbox is connected on this device, so there is nothing to sync.";
inline constexpr std::string_view kNoMailboxSummary = "sync: no accounts";
inline constexpr std::string_view kMailboxSynced = "- **{}** ({}) — last synced {}";
inline constexpr std::string_view kMailboxNeverSynced = "- **{}** ({}) — never synced";
// The first slot follows the closing bold marks directly, so a time put there needs its own
// leading space; the same goes for the next two texts.
inline constexpr std::string_view kAttemptFailed = "**The last attempt failed**{}: {}";
inline constexpr std::string_view kAttemptSucceeded = "The last attempt{} succeeded.";
inline constexpr std::string_view kAttemptPartial = "The last attempt{} went through, but {}.";
inline constexpr std::string_view kNeverAttempted = "No sync has been attempted yet.";
inline constexpr std::string_view kSyncSummary = "sync: {} accounts; {}";
inline constexpr std::string_view kNoAgents = "No agents are set up on this account.";
inline constexpr std::string_view kNoAgentsSummary = "agents: none";
// The last two slots touch each other and the word "tier", so their values bring their own
// separators, as kNotApproved does with its comma.
inline constexpr std::string_view kAgentLine = "- **{}** — {}, {} tier{}{}";
inline constexpr std::string_view kNotApproved = ", **not yet approved**";
inline constexpr std::string_view kAgents = "**{}**, {} approved to work:\n\n{}";
inline constexpr std::string_view kAgentsSummary = "agents: {} ({} approved)";
// Something that has already happened cannot be overdue, so the question is answered in words and
// the summary says "n/a", which keeps it apart from a search that found none.
inline constexpr std::string_view kRunsNoOverdue = "Runs do not have an overdue.";
inline constexpr std::string_view kRunsNoOverdueSummary = "agent runs: n/a";
inline constexpr std::string_view kNothingFailed = "Nothing failed {}.";
inline constexpr std::string_view kWentWrong = "What went wrong {}:";
inline constexpr std::string_view kNoRun = "No agent run finished {}.";
inline constexpr std::string_view kRuns = "**{}** finished {}:";
// Starts with a line break because it is appended straight after a heading that ends in a colon,
// such as kRuns.
inline constexpr std::string_view kRunLine = "\n- **{}** — {}, {}{}";
inline constexpr std::string_view kFailureLine = "\n- {} × {} ({})";
inline constexpr std::string_view kPasses = "\n\n_Passes {}: {}._";
// Runs and failures are two separate numbers, so a period can show no runs and still have
// failures.
inline constexpr std::string_view kRunsSummary = "{} {}: {} runs, {} failure facts";
inline constexpr std::string_view kNoQuests = "No quests on this account.";
inline constexpr std::string_view kNoQuestsSummary = "quests: none";
inline constexpr std::string_view kQuests = "**{}**:";
// The blank line in front separates each group from the list before it; the quest lines that
// follow need just a single break.
inline constexpr std::string_view kQuestGroup = "\n\n**{}** ({})";
inline constexpr std::string_view kQuestLine = "\n- **{}** — {} of {} runs{}";
inline constexpr std::string_view kQuestsSummary = "quests: {}";
inline constexpr std::string_view kNotificationsNoOverdue = "Notifications do not have an overdue.";
inline constexpr std::string_view kNotificationsNoOverdueSummary = "notifications: n/a";
inline constexpr std::string_view kNotNotified = "I did not notify you of anything {}.";
inline constexpr std::string_view kNotificationsNoneSummary = "notifications {}: none";
inline constexpr std::string_view kNotificationLine = "- **{}** — {}, {}{}";
inline constexpr std::string_view kUnopened = " (unopened)";
inline constexpr std::string_view kNotifications = "**{}** {}:\n\n{}{}";
inline constexpr std::string_view kNotificationsSummary = "notifications {}: {}";
inline constexpr std::string_view kActivityNoOverdue = "Activity does not have an overdue.";
inline constexpr std::string_view kActivityNoOverdueSummary = "activity: n/a";
// Adds the reason an empty period may be normal: with the app closed, nothing is scheduled to run.
inline constexpr std::string_view kNothingRan = "Nothing ran {}. The scheduler only works while the app is open.";
inline constexpr std::string_view kActivityNoneSummary = "activity {}: none";
// The last slot fits kItems, which brings its own comma, or stays empty for an entry without a
// number of items.
inline constexpr std::string_view kActivityLine = "- {} — {}{}";
inline constexpr std::string_view kItems = ", {} items";
inline constexpr std::string_view kActivity =
    "What Ovel did {}:\n\n{}\n\n_Counts from the activity log on this device; nothing here is content._";
inline constexpr std::string_view kActivitySummary = "activity {}: {}";

}  // namespace ovel::answers::sentence
