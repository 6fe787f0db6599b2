// Mailbox counts and facets: the badge beside every mailbox of mailbox.h
// and the filter facets above the list, read off the group counts the
// writes keep (counted afresh from the messages when those are missing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

struct MailboxCount {
  std::string id;
  std::int64_t total = 0;
  std::int64_t unread = 0;

  friend bool operator==(const MailboxCount&, const MailboxCount&) = default;
};
// {"id", "total", "unread"}
void to_json(text::Json& j, const MailboxCount& c);

struct MailboxFacets {
  std::int64_t unread = 0;
  std::int64_t starred = 0;
  std::int64_t attachments = 0;
  // Unread IMAP mail whose read mark the flag sweep has not confirmed yet.
  std::int64_t unread_without_flags = 0;
  // Each stored noise class with its message count, by class text.
  std::vector<std::pair<std::string, std::int64_t>> classes;
  // Always the eleven mailboxes, in the order of kMailboxIds.
  std::vector<MailboxCount> mailboxes;

  friend bool operator==(const MailboxFacets&, const MailboxFacets&) = default;
};
// {"unread", "starred", "attachments", "unreadWithoutFlags", "classes"
// (two-element arrays [class, count]), "mailboxes"}
void to_json(text::Json& j, const MailboxFacets& f);

// The eleven mailboxes of the scope with their totals and unread counts,
// from the groups of its messages (a group may count in several: a
// starred inbox message counts in both) and one count of the spam mirror.
// Without a scope every account counts. The caller holds the connection
// (the lock or a reader).
[[nodiscard]] Result<std::vector<MailboxCount>> mailbox_counts(Conn& conn, const std::optional<std::string>& scope);

// Every facet of the account scope, all counted under one hold of the lock,
// so the figures agree with each other. The flag sweep's record is read from
// `mail.flags.{scope}` on the same connection; a record that does not read as
// a sweep counts as a sweep of no folders. Without a scope nothing is
// subtracted from the unread IMAP count.
[[nodiscard]] Result<MailboxFacets> mailbox_facets(Store& store);
// The same on a connection the caller holds (the lock or a reader).
[[nodiscard]] Result<MailboxFacets> mailbox_facets(Conn& conn, const std::optional<std::string>& scope);

namespace detail {
// The same with the groups counted by one full pass over the messages,
// never off the counts the writes keep: what those counts must agree with.
[[nodiscard]] Result<MailboxFacets> mailbox_facets_by_pass(Conn& conn, const std::optional<std::string>& scope);
}  // namespace detail

}  // namespace ovel::store
