// The messages a mail pass left out of the index, and the bodies it could
// not fetch, kept so that nothing disappears without a trace.
//
// A listing leaves a message out when its server's answer gives the index
// nothing to file it under (no usable sender, no received time) or cannot be
// read at all; the body queue gives up on a message whose text failed to
// come in several passes running. Each such message is kept per account in
// a list the founder can read (its folder and UID where the source has
// them, and why), newest last, the oldest dropped beyond kSkippedKept. The
// failed body fetches are counted per message until one succeeds, so that
// the queue can set a failing message aside and give it up in the end
// instead of trying it first on every pass.
//
// Both live in `sync_state` as JSON, under "mail.skipped.{account}" and
// "mail.body_tries.{account}": small per-account records that only the
// account's own pass writes. Each write reads, changes and writes its record
// under one hold of the lock, in one transaction. A record that no longer
// reads (written by hand, cut off) counts as empty and is written afresh.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The most left-out messages kept per account.
inline constexpr std::size_t kSkippedKept = 500;

struct SkippedMessage {
  std::string id;                     // the id it was or would have been stored under
  std::optional<std::string> folder;  // as the server lists it; none where the source has no folders
  std::optional<std::uint32_t> uid;   // none where the source has no UIDs
  std::string reason;                 // a sentence for the founder
  std::string at;                     // when it was left out, RFC 3339 UTC

  friend bool operator==(const SkippedMessage&, const SkippedMessage&) = default;
};

// {"id", "folder", "uid", "reason", "at"}, absent values as null.
void to_json(text::Json& j, const SkippedMessage& m);

// Adds `messages` to the account's list, each replacing an entry of the same
// id (which moves to the end), then stops showing the oldest beyond
// kSkippedKept (counting them). An entry without its `at` is stamped with the
// time of the write. Answers how many of `messages` were not listed before,
// so that a message left out again on every pass is counted once.
[[nodiscard]] Result<std::uint64_t> record_skipped(Store& store, std::string_view account,
                                                   std::span<const SkippedMessage> messages, std::stop_token stop = {});
// The account's list, oldest first.
[[nodiscard]] Result<std::vector<SkippedMessage>> skipped_messages(Store& store, std::string_view account);
// How many entries the account's list no longer shows.
[[nodiscard]] Result<std::uint64_t> skipped_not_shown(Store& store, std::string_view account);
// Drops the entries whose id starts with `prefix` (a folder generation that
// is gone from the index) or equals one of `ids`; answers how many went.
[[nodiscard]] Result<std::uint64_t> forget_skipped(Store& store, std::string_view account, std::string_view prefix,
                                                   std::span<const std::string> ids = {}, std::stop_token stop = {});

// One entry of any account's list, for the founder: the account, its
// address when it is a connected mailbox (none for the hosted mailbox) and
// the message.
struct AccountSkipped {
  std::string account;
  std::optional<std::string> address;
  SkippedMessage message;
};
// {"account", "address", "id", "folder", "uid", "reason", "at"}.
void to_json(text::Json& j, const AccountSkipped& s);
// Every account's list, newest first, and how many entries the lists no
// longer show.
struct AllSkipped {
  std::vector<AccountSkipped> messages;
  std::uint64_t not_shown = 0;
};
// {"messages": [...], "notShown": n}.
void to_json(text::Json& j, const AllSkipped& s);
[[nodiscard]] Result<AllSkipped> all_skipped(Store& store);

// One message whose body could not be fetched: how many passes tried and
// failed, the last failure's sentence and when it came (RFC 3339 UTC; empty
// in a record written before the time was kept).
struct FailedBody {
  std::uint32_t tries = 0;
  std::string last;
  std::string at;

  friend bool operator==(const FailedBody&, const FailedBody&) = default;
};
using FailedBodies = std::map<std::string, FailedBody, std::less<>>;

// The account's record, after forgetting the counts of messages the index
// no longer holds (deleted from this computer, dropped with their folder's
// generation): a count goes with its message.
[[nodiscard]] Result<FailedBodies> failed_bodies(Store& store, std::string_view account, std::stop_token stop = {});
// Counts one more failure for each of `failed` (id, sentence), stamped now,
// and forgets the ids of `settled` (fetched, or found gone), their entries
// in the list of messages left out included, in one write; answers the
// record as it now stands.
[[nodiscard]] Result<FailedBodies> note_body_fetches(Store& store, std::string_view account,
                                                      std::span<const std::pair<std::string, std::string>> failed,
                                                      std::span<const std::string> settled,
                                                      std::stop_token stop = {});

}  // namespace ovel::store
