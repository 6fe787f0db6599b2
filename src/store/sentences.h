// The store's own sentences, in one place. Store operations otherwise answer
// SQLite's text for a failure unchanged.
#pragma once

#include <string_view>

namespace ovel::store::sentence {

inline constexpr std::string_view kLockPoisoned = "index lock poisoned";
// A wait for the index lock or a reader that its task was told to end.
inline constexpr std::string_view kStopped = "stopped";
inline constexpr std::string_view kNeverOpened = "the local index was never opened";
inline constexpr std::string_view kSyncRunning = "a sync is already running";

// fmt templates of Store::open: the folder's path in quotes and the system's
// error text; SQLite's text for the others.
inline constexpr std::string_view kCannotCreate = "cannot create \"{}\": {}";
inline constexpr std::string_view kCannotOpen = "cannot open index: {}";
inline constexpr std::string_view kCannotEnableWal = "cannot enable WAL: {}";
inline constexpr std::string_view kCannotMigrate = "cannot migrate index: {}";

// fmt templates of the mail store's writes: the message id (or the account's
// address) and SQLite's text.
inline constexpr std::string_view kCannotStoreMessage = "cannot store {}: {}";
inline constexpr std::string_view kCannotStoreBody = "cannot store body for {}: {}";
inline constexpr std::string_view kCannotStoreDetail = "cannot store detail for {}: {}";
inline constexpr std::string_view kCannotStoreMailAccount = "cannot store mail account {}: {}";

// What the hosted mailbox's read keeps as its trouble when this computer has
// no Ovel session at all (signed out, or never signed in): the hosted
// mailbox is then not in use rather than failing, as long as the founder
// reads mail through a mailbox connected directly (last_read). Matched
// exactly; the hosted read writes this very constant.
inline constexpr std::string_view kNoHostedSession = "no Ovel session on this machine \u2014 sign in to read your mail";

// Mail progress: the measuring instant as given, and the date parser's reason.
inline constexpr std::string_view kNotAnInstant = "not an instant: {}: {}";

// The founder's extra addresses: the refused input (trimmed, as typed) and
// the most that are kept.
inline constexpr std::string_view kNotAnEmailAddress = "“{}” is not an email address.";
inline constexpr std::string_view kTooManyAliases = "Ovel keeps at most {} extra addresses.";

// The ledger: the refusal of a ruling on an obligation that is gone (the dash
// is U+2014), and the note of a duplicate closure with the survivor's id.
inline constexpr std::string_view kNoLongerInLedger =
    "that obligation is no longer in the ledger \u2014 refresh and rule again";
inline constexpr std::string_view kDuplicateNote =
    "[duplicate] the same ask from the same sender arrived on another thread; it is kept open as {}";

// Ageing: the notes of the housekeeping rulings that retire an obligation,
// and the refusals of its arguments.
inline constexpr std::string_view kAgedSecret = "[secret] its evidence carried a one-time code, which is not kept";
inline constexpr std::string_view kAgedNoise =
    "[noise] it came from a machine's message that risks nothing if ignored, is owed by a machine, or is Ovel's own "
    "brief";
inline constexpr std::string_view kAgedBoilerplate =
    "[noise] its evidence is a disclaimer or a footer, written for nobody in particular";
inline constexpr std::string_view kAgedNoDebtor = "[noise] it does not name who owes it";
inline constexpr std::string_view kAgedNotAPerson =
    "[noise] the message it came from is a notification or a promotion, not mail from a person";
inline constexpr std::string_view kAgedOffer = "[noise] it is an offer, asked only if you choose to do something first";
inline constexpr std::string_view kAgedReport = "[noise] its evidence reports the work as already done, not as owed";
inline constexpr std::string_view kAgedSimulation =
    "[simulation] the message it came from was marked by its sender as a test or sandbox message";
inline constexpr std::string_view kAgedPastDeadline =
    "[stale] its deadline passed and the conversation has not mentioned it since";
inline constexpr std::string_view kAgedOldAsk = "[stale] the ask itself is more than {} days old and names no deadline still ahead";
inline constexpr std::string_view kAgedSilent = "[stale] the conversation has been silent for more than {} days";
inline constexpr std::string_view kNotATimestamp = "not a timestamp: {}";
inline constexpr std::string_view kSilentDaysOutOfRange = "silent days out of range: {}";

// A memory entry its own upsert did not leave behind (a trigger of someone
// else's, or a damaged index): the ruling is not written without it.
inline constexpr std::string_view kMemoryEntryMissing = "the memory entry was not stored";

// The agents table: a stored word its parser refused, with the column's
// index and name and the parser's sentence; a failed upsert, with the
// agent's name and SQLite's text; and, on standard error after the move onto
// the cloud account, how many rows moved.
inline constexpr std::string_view kBadColumnText = "cannot read text in column {} ({}): {}";
inline constexpr std::string_view kCannotStoreAgent = "cannot store agent {}: {}";
inline constexpr std::string_view kRehomed = "re-homed {} row(s) from this machine's mailbox onto the Ovel account";

// A quest's status change for an id that names no quest.
inline constexpr std::string_view kNoQuest = "no quest `{}`";

}  // namespace ovel::store::sentence
