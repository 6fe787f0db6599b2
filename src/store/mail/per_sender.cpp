// Per-sender and per-domain message reads (see per_sender.h).
#include "store/mail/per_sender.h"

#include <fmt/format.h>

#include "store/mail/scoped.h"
#include "store/schema/mail_tables.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Counts and lists stored messages by sender, sender domain, attachments or correspondent. The SQL
// texts are put together once, at start-up, from a shared column list, shared conditions and a
// shared order. The scoped reads hand detail::with_scope a callback, which gets a connection and
// the account scope and passes its values to count or list; messages_with takes its own reader
// instead and so spans every account. Values are matched to ?1, ?2 and so on by position, so a
// statement and its call must change together. kSelect has to stay above the constants built from
// it, because they are initialised in order of definition.
const std::string kSelect = fmt::format("SELECT {} FROM messages", kMessageColumns);

// The id settles ties between messages of one instant, so a LIMIT cuts at the same place on each
// run over unchanged data.
constexpr std::string_view kNewestFirst = " ORDER BY received_at DESC, id DESC";

// Each filter has a value that turns it off: '' for a window bound, 0 for unread only, NULL for
// the account. One statement thus serves every combination. The window includes its start and
// excludes its end, so a message on the border of two adjoining windows is counted once.
const std::string kCountFrom =
    "SELECT COUNT(*) FROM messages WHERE " + std::string(schema::kFromAddressIs) +
    " AND (?2 = '' OR received_at >= ?2) AND (?3 = '' OR received_at < ?3)"
    " AND (?4 = 0 OR is_read = 0) AND (?5 IS NULL OR account = ?5)";

// The numbering differs from kCountFrom: here ?2 is the unread flag, ?3 the limit, and the window
// sits in ?4 and ?5.
const std::string kMessagesFrom = kSelect +
                                  " WHERE " + std::string(schema::kFromAddressIs) + " AND (?2 = 0 OR is_read = 0)"
                                  " AND (?4 = '' OR received_at >= ?4) AND (?5 = '' OR received_at < ?5)"
                                  " AND (?6 IS NULL OR account = ?6)" +
                                  std::string(kNewestFirst) + " LIMIT ?3";

const std::string kFirstFrom = kSelect +
                               " WHERE " + std::string(schema::kFromAddressIs) + " AND (?2 IS NULL OR account = ?2)"
                               " ORDER BY received_at ASC, id ASC LIMIT 1";

constexpr std::string_view kCountFromDomain =
    "SELECT COUNT(*) FROM messages WHERE LOWER(from_email) LIKE ?1"
    " AND (?2 = '' OR received_at >= ?2) AND (?3 = '' OR received_at < ?3) AND (?4 IS NULL OR account = ?4)";

const std::string kMessagesFromDomain = kSelect +
                                        " WHERE LOWER(from_email) LIKE ?1"
                                        " AND (?2 = '' OR received_at >= ?2) AND (?3 = '' OR received_at < ?3)"
                                        " AND (?5 IS NULL OR account = ?5)" +
                                        std::string(kNewestFirst) + " LIMIT ?4";

// Shared by the count and the list so that both select the same messages. It uses ?1 to ?3 only;
// from there the two part, ?4 being the account in the count but the limit in the list.
constexpr std::string_view kAttachmentsWhere =
    " WHERE has_attachments = 1 AND (?1 = '' OR LOWER(from_email) = LOWER(?1))"
    " AND (?2 = '' OR received_at >= ?2) AND (?3 = '' OR received_at < ?3)";

const std::string kCountWithAttachments =
    "SELECT COUNT(*) FROM messages" + std::string(kAttachmentsWhere) + " AND (?4 IS NULL OR account = ?4)";

const std::string kListWithAttachments = kSelect + std::string(kAttachmentsWhere) +
                                         " AND (?5 IS NULL OR account = ?5)" + std::string(kNewestFirst) +
                                         " LIMIT ?4";

// The sender is compared as it stands with ?1, while the recipient columns are searched with the
// pattern in ?2. There is no account condition.
const std::string kMessagesWith = kSelect +
                                  " WHERE from_email = ?1 OR to_emails LIKE ?2 ESCAPE '\\'"
                                  " OR cc_emails LIKE ?2 ESCAPE '\\' ORDER BY received_at DESC LIMIT ?3";

// "%@" and the domain, fully lower-cased, without the two LIKE wildcards.
std::string domain_pattern(std::string_view domain) {
  // The "@" ties the match to the whole domain. The domain statements have no ESCAPE clause, so a
  // wildcard has to be dropped rather than escaped: "Example.com%" becomes "%@example.com". Going
  // byte by byte is sound in UTF-8, where no part of a longer character equals '%' or '_'.
  std::string out = "%@";
  for (char c : text::to_lower(domain)) {
    if (c != '%' && c != '_') out += c;
  }
  return out;
}

template <class... A>
Result<std::int64_t> count(Conn& conn, std::string_view sql, const A&... args) {
  // Two layers come back: an error if the query failed, and within a success a value that may be
  // absent, which counts as 0.
  auto n = conn.scalar<std::int64_t>(sql, args...);
  if (!n) return fail(n.error());
  return n->value_or(0);
}

template <class... A>
Result<std::vector<StoredMessage>> list(Conn& conn, std::string_view sql, const A&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  // Binding follows argument order, so the first argument after sql fills ?1.
  st->bind_all(args...);
  return read_messages(*st);
}

using Scope = std::optional<std::string>;

}  // namespace

Result<std::int64_t> count_from(Store& store, std::string_view address, bool unread_only,
                                const std::optional<Window>& window) {
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) {
    return count(conn, kCountFrom, address, window_from(window), window_to(window), unread_only, scope);
  });
}

Result<std::vector<StoredMessage>> messages_from(Store& store, std::string_view address, bool unread_only,
                                                 const std::optional<Window>& window, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) {
    return list(conn, kMessagesFrom, address, unread_only, sql_limit(limit), window_from(window), window_to(window),
                scope);
  });
}

Result<std::optional<StoredMessage>> first_from(Store& store, std::string_view address) {
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) -> Result<std::optional<StoredMessage>> {
    auto rows = list(conn, kFirstFrom, address, scope);
    if (!rows) return fail(rows.error());
    // The statement ends in LIMIT 1, so there is either no row, which is a success without a
    // message, or exactly the one taken below.
    if (rows->empty()) return std::optional<StoredMessage>{};
    return std::move(rows->front());
  });
}

Result<std::int64_t> count_from_domain(Store& store, std::string_view domain, const std::optional<Window>& window) {
  const std::string pattern = domain_pattern(domain);
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) {
    return count(conn, kCountFromDomain, pattern, window_from(window), window_to(window), scope);
  });
}

Result<std::vector<StoredMessage>> messages_from_domain(Store& store, std::string_view domain,
                                                        const std::optional<Window>& window, std::uint64_t limit) {
  const std::string pattern = domain_pattern(domain);
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) {
    return list(conn, kMessagesFromDomain, pattern, window_from(window), window_to(window), sql_limit(limit), scope);
  });
}

Result<WithAttachments> with_attachments(Store& store, const std::optional<std::string>& sender,
                                         const std::optional<Window>& window, std::uint64_t limit) {
  // No sender becomes '', which turns the sender condition off; a sender given as an empty string
  // therefore also selects everyone's mail.
  const std::string_view who = sender ? std::string_view(*sender) : "";
  return detail::with_scope(store, [&](Conn& conn, const Scope& scope) -> Result<WithAttachments> {
    // The count ignores the limit: with 120 matching messages and a limit of 50, count is 120 and
    // messages holds 50. Both queries must stay in this one callback, or mail arriving in between
    // could make them disagree.
    auto n = count(conn, kCountWithAttachments, who, window_from(window), window_to(window), scope);
    if (!n) return fail(n.error());
    auto rows = list(conn, kListWithAttachments, who, window_from(window), window_to(window), sql_limit(limit), scope);
    if (!rows) return fail(rows.error());
    return WithAttachments{.count = *n, .messages = std::move(*rows)};
  });
}

Result<std::vector<StoredMessage>> messages_with(Store& store, std::string_view address, std::uint64_t limit) {
  // like_literal has to go with the ESCAPE clause of kMessagesWith. The outer '%' signs are added
  // after it, so they remain wildcards and find the address anywhere in a recipient list.
  const std::string pattern = "%" + like_literal(address) + "%";
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return list(reader->conn(), kMessagesWith, address, pattern, sql_limit(limit));
}

}  // namespace ovel::store
