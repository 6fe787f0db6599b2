// What the index holds, for the settings view and the local answers: counts
// of messages, bodies, chains, summaries and extractions across every
// mailbox (no account scope), the date range of the mail, the file size and
// the last read of the founder's mail and what made it fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

struct StoreStats {
  std::string path;  // the Store's path, invalid UTF-8 replaced by U+FFFD
  std::int64_t messages = 0;
  std::int64_t with_body = 0;
  std::int64_t bodies_only_here = 0;  // with a body the mail source says it purged
  std::int64_t chains = 0;
  std::int64_t summarised_chains = 0;
  std::int64_t extracted_chains = 0;  // read for obligations at least once, new mail since or not
  std::optional<std::string> oldest_message;  // smallest received_at
  std::optional<std::string> newest_message;  // largest received_at
  std::int64_t bytes = 0;                     // page count times page size; the -wal file not counted
  // The last read of the founder's mail as last_read() tells it: when it
  // was attempted, and what made it fail (none after a read that went
  // through, partly or wholly, and when none was ever attempted).
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_trouble;

  friend bool operator==(const StoreStats&, const StoreStats&) = default;
};

// Every key present, in this order, an absent text as null: path, messages,
// withBody, bodiesOnlyHere, chains, summarisedChains, extractedChains,
// oldestMessage, newestMessage, bytes, lastAttemptAt, lastTrouble.
void to_json(text::Json& j, const StoreStats& s);

// The last read of the founder's mail, as the chat and the statistics tell
// it (the Mail page tells the direct sweep's the same way). Two reads are kept: the hosted mailbox's
// (emails.last_attempt_at and emails.last_trouble) and the sweep over the
// directly connected mailboxes (mailboxes.last_attempt_at, what made it
// fail in mailboxes.last_failure, or for a sweep by an earlier program that
// kept only mailboxes.last_trouble, that; and what a sweep that went through
// left waiting in mailboxes.last_partial). The read told is the worse of the
// two that count: a failure over a read that went through with something
// left waiting, over a clean read, over none at all. The direct sweep counts
// only while a mailbox is connected; the hosted read counts once it was
// attempted, except for the want of any session while a mailbox is
// connected (sentence::kNoHostedSession). When both failed, both troubles are
// told.
struct LastRead {
  enum class State { never, ok, partial, failed };
  State state = State::never;
  // When the read told was attempted; of two, the later.
  std::optional<std::string> attempt_at;
  // What made it fail, for a failed read: each read's own, as stored (the
  // sweep's names its mailbox when there are several).
  std::optional<std::string> hosted_failure;
  std::optional<std::string> direct_failure;
  // What a read that went through left waiting, for a partial one.
  std::optional<std::string> partial;

  // The failures joined with " · ", or none.
  std::optional<std::string> trouble() const;
};
[[nodiscard]] Result<LastRead> last_read(Store& store);

// Reads everything under one hold of the lock, so the figures agree with one
// another; the first failing statement fails the call with SQLite's text.
[[nodiscard]] Result<StoreStats> stats(Store& store);

}  // namespace ovel::store
