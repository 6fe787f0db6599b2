// Mailbox pages: the founder's mail as a mail client shows it, one page at a
// time, newest first, filtered, and continued by a (received_at, id) cursor.
//
// The mailbox ids (trimmed of Unicode white space, then compared exactly):
//   "inbox"     incoming mail (no direction yet counts as incoming) outside
//               Gmail's tabs or in Primary; a draft, a tab or 'archived' is
//               not in the inbox
//   "starred", "sent" (direction 'out' or 'outbound'; a draft is not sent)
//   "spam"      the mirror of the server's spam folder, spam_messages
//   "updates", "forums", "promotions", "social"   the Gmail tab of that name
//   "people", "alerts", "calendar"   noise class human, transactional, calendar
//   anything else, blank or none: all mail of the scope
// The tabs and the class views ignore direction. The counts of counts.h use
// the same rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/mail/message.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The eleven mailbox ids, in the order the facets list them.
inline constexpr std::array<std::string_view, 11> kMailboxIds = {
    "inbox", "starred", "sent", "spam", "updates", "forums", "promotions", "social", "people", "alerts", "calendar"};

// What the front end asks a page for. Read-only input.
struct MailboxFilter {
  bool unread = false;
  bool starred = false;
  bool attachments = false;
  std::optional<std::string> noise_class;  // "noiseClass"
  std::optional<std::string> query;        // searched as one phrase
  std::optional<std::string> mailbox;      // an id above; none is all mail
  // "threadId": only the messages of this thread (compared exactly), so that
  // an open conversation reads all of its messages, whatever mailbox the
  // list shows.
  std::optional<std::string> thread_id;

  friend bool operator==(const MailboxFilter&, const MailboxFilter&) = default;
};

// Reads a filter from the front end's JSON object. Every field may be left
// out; a boolean must be a JSON boolean (null is refused); a text may be null,
// which counts as absent; unknown fields are ignored. The failure names the
// field ("`unread`: expected a boolean").
[[nodiscard]] Result<MailboxFilter> read_mailbox_filter(const text::Json& j);
// The same from JSON text, read strictly: a field given twice is refused.
[[nodiscard]] Result<MailboxFilter> parse_mailbox_filter(std::string_view json);

struct MailboxRow {
  std::string id;
  std::string thread_id;
  std::optional<std::string> subject;
  std::string from_email;
  std::optional<std::string> from_name;
  std::string received_at;
  std::optional<std::string> snippet;
  bool is_read = false;
  bool is_starred = false;
  bool has_attachments = false;
  std::optional<std::string> noise_class;
  std::optional<double> importance;
  std::optional<std::string> intent;
  std::optional<std::string> urgency;
  std::optional<bool> needs_reply;
  // The messages of its thread in the index, in every mailbox of its account
  // (what the conversation opens with); none for a spam row.
  std::optional<std::int64_t> thread_total;

  friend bool operator==(const MailboxRow&, const MailboxRow&) = default;
};

// The mailbox id of a filter as the pages and counts compare it: trimmed.
std::string_view mailbox_id(const MailboxFilter& filter);

// One page of the filter's mailbox in the scope, at most `limit` rows (bound
// unchanged: a negative limit is no limit), starting strictly after `before`.
// A page shorter than `limit` means nothing older matches. The spam page of
// a starred or classed filter is empty without touching the database.
[[nodiscard]] Result<std::vector<MailboxRow>> mailbox_page(Store& store, const MailboxFilter& filter,
                                                           const std::optional<MailCursor>& before,
                                                           std::int64_t limit);
// The same on a connection the caller holds (the lock or a reader); the
// spam mailbox is handed to spam_page().
[[nodiscard]] Result<std::vector<MailboxRow>> mailbox_page(Conn& conn, const std::optional<std::string>& scope,
                                                           const MailboxFilter& filter,
                                                           const std::optional<MailCursor>& before,
                                                           std::int64_t limit);

// Whether the spam page of this filter is empty without asking the database:
// spam carries neither a star nor a noise class.
bool spam_page_is_empty(const MailboxFilter& filter);

// One page of the spam mirror. The search text is matched with LIKE as a
// substring of the subject, sender name, sender address or snippet (ASCII
// case folded); '%' and '_' in it match only themselves. The caller
// holds the connection.
[[nodiscard]] Result<std::vector<MailboxRow>> spam_page(Conn& conn, const std::optional<std::string>& scope,
                                                        const MailboxFilter& filter,
                                                        const std::optional<MailCursor>& before, std::int64_t limit);

// Messages of the scope, and how many of them carry none of intent, urgency
// and needs_reply.
struct MailboxSize {
  std::int64_t total = 0;
  std::int64_t unanalysed = 0;

  friend bool operator==(const MailboxSize&, const MailboxSize&) = default;
};
[[nodiscard]] Result<MailboxSize> mailbox_size(Store& store);
[[nodiscard]] Result<MailboxSize> mailbox_size(Conn& conn, const std::optional<std::string>& scope);

// The pages' change mark for the scope: a text that stays the same between
// two moments only when no page could read differently at the second, so
// that a reader holding the mark of its last read can skip the next one.
// It joins the count every change to `messages` moves (the triggers of
// schema::kMessagesChangeMark; "0" before the first) and a digest of the
// scope's spam mirror, which each mail pass writes out afresh: its rows
// themselves, not their writing, make the mark. The mark says nothing about
// what changed, and its form is not for reading apart.
[[nodiscard]] Result<std::string> mailbox_mark(Store& store);
[[nodiscard]] Result<std::string> mailbox_mark(Conn& conn, const std::optional<std::string>& scope);

}  // namespace ovel::store
