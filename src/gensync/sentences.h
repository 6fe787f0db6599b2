// The sync's sentences and keys, in one place. A placeholder holds the
// failure's own text (the reader's error, the cloud error's sentence), a
// count, or a device's name.
#pragma once

#include <string_view>

namespace ovel::gensync {

// The sync_state keys.
inline constexpr std::string_view kSummaryCursorKey = "gensync.push.summary";
inline constexpr std::string_view kObligationCursorKey = "gensync.push.obligation";
inline constexpr std::string_view kObligationAccountKey = "gensync.push.obligation.account";
inline constexpr std::string_view kPullSinceKey = "gensync.pull.since";
inline constexpr std::string_view kLastRunKey = "gensync.last";
// The account scope the hosted mailbox stores (org.id).
inline constexpr std::string_view kAccountIdKey = "account.id";

// The two statuses a push result is counted by.
inline constexpr std::string_view kAccepted = "accepted";
inline constexpr std::string_view kStale = "stale";

namespace sentence {

inline constexpr std::string_view kUnreadablePush = "could not read Ovel's sync answer: {}";
inline constexpr std::string_view kUnreadablePull = "could not read what Ovel synced: {}";
inline constexpr std::string_view kBatchRefused = "Ovel refused a batch: {}";
inline constexpr std::string_view kLockLost = "This computer no longer holds today's brief lock.";
inline constexpr std::string_view kDeviceRemoved =
    "This computer was removed from your devices; it will register again.";
inline constexpr std::string_view kSomeoneElseWrites = "{} is writing today's brief now, so this one was not sent.";
inline constexpr std::string_view kAnotherComputer = "another computer";
inline constexpr std::string_view kNotJson = "the document is not JSON: {}";

inline constexpr std::string_view kCouldNotSync = "Could not sync: {}";
inline constexpr std::string_view kSentReceived = "{} sent, {} received";
inline constexpr std::string_view kRefusedByOvel = ", {} refused by Ovel";
inline constexpr std::string_view kUnpaid = "Registered this computer; syncing is part of the paid plan";

// The pass body's pre-checks.
inline constexpr std::string_view kLocalOnly = "This install does not sign in to Ovel";
inline constexpr std::string_view kKeychainLocked = "keychain locked";
inline constexpr std::string_view kNotSignedIn = "Not signed in to Ovel";

}  // namespace sentence
}  // namespace ovel::gensync
