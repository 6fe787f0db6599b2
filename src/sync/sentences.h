// The hosted mailbox's own sentences and keys, in one place.
#pragma once

#include <string_view>

#include "store/sentences.h"

namespace ovel::sync {

// The scope a session must carry to read the hosted mailbox.
inline constexpr std::string_view kReadScope = "ovel.email.read";

namespace sentence {
// What a hosted read answers in local-only mode, which reads no hosted mailbox.
inline constexpr std::string_view kLocalOnly =
    "local-only mode: Ovel's mailbox is not read. Connect a mailbox directly to fill the index.";
// fmt template: the scope.
inline constexpr std::string_view kGrant =
    "this session was signed in before Ovel could read mail. Sign out and in again to grant {}";
// The store tells it apart from a hosted read that failed (store::last_read).
inline constexpr std::string_view kNoSession = store::sentence::kNoHostedSession;
inline constexpr std::string_view kKeychainLocked =
    "your keychain was locked, so Ovel could not reach its credential. Unlock this computer and press Catch up.";
inline constexpr std::string_view kAlreadyRunning = "a sync was already running";
// fmt template: the message id and the reader's reason.
inline constexpr std::string_view kBadReceivedAt = "cannot store {}: its received time {}";
// On standard error when the owner could not be refreshed; the cloud error's
// sentence.
inline constexpr std::string_view kCouldNotRefreshOwner = "could not refresh the owner set from Ovel: {}";
}  // namespace sentence

// The sync_state key only the hosted mailbox uses; the others it writes are
// the store's (store/keys.h).
namespace key {
inline constexpr std::string_view kLastFullPassAt = "emails.last_full_pass_at";
}  // namespace key

// The window event of the catch-up.
inline constexpr std::string_view kIndexSyncedEvent = "ovel://index-synced";

}  // namespace ovel::sync
