// Storing a page of listed messages: the only way rows enter `messages`.
//
// A listing carries only what a mail source lists: recipients, bodies and the
// server's word on the body come later (detail.h), as do list marks, Gmail
// tabs, noise classes and chains. The upsert never writes those columns, so a
// refreshed listing cannot undo their work. Two exceptions: the read and
// starred flags take the value of whichever write came last, and the snippet
// follows the latest listing (detail.h fills it only while it is empty).
//
// Message ids: "imap:{account}:{folder}:{uidvalidity}:{uid}" and
// "graph:{account}:{graph id}" are mail this computer reads itself; any
// other id is the hosted mailbox's. The upsert treats the id as opaque text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::store {

// A message's received time in the store's one form of an instant: UTC with
// milliseconds and "Z" ("1996-07-17T09:44:25.000Z"). The index orders and
// windows received_at as text, so one row stored with the server's offset
// ("1996-07-17T02:44:25-07:00") would sort seven hours early and the summary
// and triage watermarks would skip or repeat it. A ReceivedAt is made only
// from an instant (a source parses its own form first), so no source can hand
// the upsert any other text.
class ReceivedAt {
 public:
  explicit ReceivedAt(text::Instant at) : text_(text::iso_millis(at)) {}
  // RFC 3339 with any offset, as Graph and the hosted mailbox give it;
  // fails with the reader's reason when the text is not such an instant.
  [[nodiscard]] static Result<ReceivedAt> parse(std::string_view rfc3339);

  const std::string& text() const { return text_; }

  friend bool operator==(const ReceivedAt&, const ReceivedAt&) = default;

 private:
  std::string text_;
};

// One message as a source lists it; each field fills the column of its name.
struct NewMessage {
  std::string id;
  std::string account;  // the mail account's id, or the signed-in cloud account's for hosted mail
  std::string thread_id;
  std::optional<std::string> subject;
  std::string from_email;  // as the source gives it, not lower-cased
  std::optional<std::string> from_name;
  ReceivedAt received_at;
  std::optional<std::string> snippet;
  bool is_read = false;
  bool is_starred = false;
  // None when the listing cannot tell (IMAP lists envelopes, and the body
  // fetch sets it later): a new row stores false, a known row keeps its own.
  std::optional<bool> has_attachments;
  // The hosted mailbox's analysis; none from IMAP and Graph.
  std::optional<double> importance;
  std::optional<std::string> intent;
  std::optional<std::string> urgency;
  std::optional<bool> needs_reply;
  std::optional<std::string> analysis_summary;
  // The source's verdict; see normalise_direction. None keeps a stored one.
  std::optional<std::string> direction;
};

// The direction as stored: "inbound" becomes "in" and "outbound" "out",
// matched exactly (letter case included); every other text is kept as is.
std::string normalise_direction(std::string_view direction);

struct UpsertCounts {
  std::uint64_t inserted = 0;
  std::uint64_t updated = 0;
  friend bool operator==(const UpsertCounts&, const UpsertCounts&) = default;
};

// Writes one page in one write transaction, in page order. A new id becomes a
// row stamped first_seen_at = now (one instant for the page); a known id has
// its listing fields replaced (an absent value becomes NULL), keeps its
// first_seen_at and every column the listing does not carry, and keeps its
// direction when the page carries none. A known id counts as updated even
// when nothing changed; an id listed twice in one page counts twice, and the
// later listing wins. inserted + updated is the page's length.
//
// All or nothing: a message that cannot be stored fails the call with
// "cannot store {id}: {SQLite text}" and none of the page is kept. Other
// failures (the lock, the transaction, preparing) answer their text alone.
[[nodiscard]] Result<UpsertCounts> upsert_messages(Store& store, std::span<const NewMessage> page,
                                                   std::stop_token stop = {});

// What a new row gets beyond its listing fields when it is written, so that
// the updates that would fill these columns right after (its list mark, its
// classification) find nothing left to do. None leaves the column NULL;
// the direction applies only when the listing carries none.
struct InsertFill {
  std::optional<std::int64_t> bulk;
  std::optional<std::string_view> noise_class;
  std::optional<std::string_view> direction;
};

// upsert_messages' writes on a connection whose write transaction the caller
// holds. With `fills` (one per row of the page, in page order) each new row
// is inserted with its fill; a known row is updated as without. Failures as
// upsert_messages', the transaction left for the caller to roll back.
[[nodiscard]] Result<UpsertCounts> upsert_rows(Conn& conn, std::span<const NewMessage> page,
                                               const std::string& first_seen, std::span<const InsertFill> fills);

// The most messages upsert_listing() writes in one transaction.
inline constexpr std::size_t kListingPage = 250;

// A whole listing (a mail pass lists up to thousands of messages) written as
// upsert_messages() writes a page, in pages of kListingPage in listing order,
// one transaction each, so that the writer's lock is held for one page at a
// time. Every new row of the listing is stamped with one first_seen_at
// instant; the counts are the pages' sums. A failure ends the call with that
// page's text and keeps the pages before it: the caller, which moves its
// cursor only after a success, lists them again and they are updated.
[[nodiscard]] Result<UpsertCounts> upsert_listing(Store& store, std::span<const NewMessage> listing,
                                                  std::stop_token stop = {});

}  // namespace ovel::store
