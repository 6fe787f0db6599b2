// The founder's own addresses, composed from four sources: the signed-in
// cloud account's addresses (owner.emails, written by the hosted-mailbox
// pass), the connected mail accounts, the senders of outbound mail (only
// when the first two give nothing), and the extra addresses the founder
// declares (owner.aliases, written only here).
//
// Nothing caches the composed list: every call reads its sources afresh, each
// in its own hold of the lock, so a change between two reads can show in one
// answer. Alias changes, by contrast, read and write owner.aliases in one
// write transaction, so two changes at once (from two threads, or two Stores
// on the file) never lose one another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// How many aliases can be added.
inline constexpr std::size_t kMaxOwnerAliases = 20;

// owner.emails split at "," without empty pieces, each as stored (no
// trimming, lower-casing or de-duplication).
[[nodiscard]] Result<std::vector<std::string>> signed_in_emails(Store& store);
// The distinct addresses of mail_accounts, trimmed of spaces and lower-cased
// by SQLite (ASCII only), without empty ones, in ascending order.
[[nodiscard]] Result<std::vector<std::string>> connected_addresses(Store& store);
// The distinct senders of messages whose direction is "out" or "outbound",
// trimmed and lower-cased by SQLite, in ascending order. Only a sender that is
// empty as stored is left out, so one of spaces only gives an empty entry.
[[nodiscard]] Result<std::vector<std::string>> senders_of_own_mail(Store& store);
// owner.aliases split at ",", each trimmed of Unicode white space and fully
// lower-cased, without empty pieces, in the order they were added.
[[nodiscard]] Result<std::vector<std::string>> owner_aliases(Store& store);

// The founder's addresses: the signed-in ones, then each connected address
// not already listed, or, when both gave nothing, the senders of outbound
// mail; then each alias not already listed. "Already listed" ignores the case
// of ASCII letters only and compares entries as stored, so duplicates within
// owner.emails all stay.
[[nodiscard]] Result<std::vector<std::string>> owner_emails(Store& store);

// Adds an alias (trimmed and lower-cased) and answers the aliases after the
// call. An alias already present answers the list unchanged and writes
// nothing, even at the limit. Refuses a malformed address with
// "“{input trimmed, case as typed}” is not an email address." and a 21st
// alias with "Ovel keeps at most 20 extra addresses."; nothing is written then.
[[nodiscard]] Result<std::vector<std::string>> add_owner_alias(Store& store, std::string_view address);
// Drops every alias equal to the address (trimmed and lower-cased, not
// validated) and answers what remains. The key is rewritten in normal form
// even when nothing was dropped, and deleted when no alias remains.
[[nodiscard]] Result<std::vector<std::string>> remove_owner_alias(Store& store, std::string_view address);

}  // namespace ovel::store
