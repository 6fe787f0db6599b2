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

// A memory entry its own upsert did not leave behind (a trigger of someone
// else's, or a damaged index): the ruling is not written without it.
inline constexpr std::string_view kMemoryEntryMissing = "the memory entry was not stored";

// A quest's status change for an id that names no quest.
inline constexpr std::string_view kNoQuest = "no quest `{}`";

}  // namespace ovel::store::sentence
