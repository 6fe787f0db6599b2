// What the index holds, for the settings view and the local answers: counts
// of messages, bodies, chains, summaries and extractions across every
// mailbox (no account scope), the date range of the mail, the file size and
// the hosted mailbox's last sync attempt and trouble.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  // The last attempt to read the founder's mail: the hosted mailbox's
  // (emails.last_attempt_at as stored, the empty text included, and
  // emails.last_trouble); where it was never attempted, the directly
  // connected mailboxes' last sweep (mailboxes.last_attempt_at and
  // mailboxes.last_trouble). The trouble is none when absent or empty.
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_trouble;

  friend bool operator==(const StoreStats&, const StoreStats&) = default;
};

// Every key present, in this order, an absent text as null: path, messages,
// withBody, bodiesOnlyHere, chains, summarisedChains, extractedChains,
// oldestMessage, newestMessage, bytes, lastAttemptAt, lastTrouble.
void to_json(text::Json& j, const StoreStats& s);

// The last attempt to read the founder's mail, chosen as StoreStats chooses
// it, with the trouble as stored: empty after a success, none when no read
// was ever attempted. What the statistics and the answers about syncing
// both tell.
struct LastRead {
  std::optional<std::string> attempt_at;
  std::optional<std::string> trouble;
};
[[nodiscard]] Result<LastRead> last_read(Store& store);

// Reads everything under one hold of the lock, so the figures agree with one
// another; the first failing statement fails the call with SQLite's text.
[[nodiscard]] Result<StoreStats> stats(Store& store);

}  // namespace ovel::store
