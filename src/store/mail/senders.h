// Who writes to the founder: the senders of the most human mail in a
// period, how many different addresses wrote, and the senders a fragment of
// a name or address may mean. The local answers use them for "who wrote
// most this week", "how many people wrote" and "who is Ana".
//
// Every call takes an exclusion list, normally the owner's addresses, so the
// founder never shows up among their own senders. An address is excluded
// when it equals a listed one once the ASCII letters of both are folded to
// lower case; letters outside ASCII must match exactly. All three read the
// account scope first, in its own hold of the lock, and only then take the
// lock for their query. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/mail/bounds.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct SenderCount {
  std::string address;  // lower-cased
  std::optional<std::string> name;
  std::int64_t count = 0;
  std::optional<std::string> last_received_at;

  friend bool operator==(const SenderCount&, const SenderCount&) = default;
};

// The senders of the most inbound human mail (a message with no direction or
// no class yet counts) in the window (all time without one), best first: more
// messages, then newer mail, then a sender with a newest time before one
// without; senders equal on both keep the database's order.
//
// Forms of one address that differ in letter case are one sender: the counts
// add up, the newest time is the latest, and the name is the first form's
// unless a later form brings a newer time and a name of its own. The grouped
// query fetches at most 3 * limit + the exclusion list's length rows before
// this merge, so a rare case variant far down the ranking can be missed.
[[nodiscard]] Result<std::vector<SenderCount>> top_senders(Store& store, const std::optional<Window>& window,
                                                           const std::vector<std::string>& excluded,
                                                           std::uint64_t limit);

// How many different lower-cased addresses sent inbound mail (machine
// senders included) with from <= received_at < to. Both bounds always apply:
// an empty `to` counts nothing.
[[nodiscard]] Result<std::uint64_t> distinct_senders(Store& store, std::string_view from, std::string_view to,
                                                     const std::vector<std::string>& excluded);

// At most 8 senders, most messages first, that a fragment of a name or an
// address may mean. The fragment, trimmed and fully lower-cased, must equal
// the whole address, its part before the first '@', or the whole name
// (trimmed of spaces), or be the first or the last word of the name; a middle
// word finds nothing. The stored side is lower-cased by SQLite (ASCII only),
// so "Élodie" is not found by "élodie". Mail of every direction counts; the
// exclusion list is applied after the limit of 8, so fewer may come back. A
// blank fragment answers the empty list without touching the store.
[[nodiscard]] Result<std::vector<SenderCount>> sender_candidates(Store& store, std::string_view fragment,
                                                                 const std::vector<std::string>& excluded);

// The name mail from `address` bears in the account scope (the greatest of
// them, as sender_candidates gives it), the address compared with LOWER() on
// both sides and untrimmed; none when no such mail has one. Reads only that
// sender's rows.
[[nodiscard]] Result<std::optional<std::string>> sender_name(Store& store, std::string_view address);

}  // namespace ovel::store
