// The two records every reader of mail gets, and the reads that return them.
//
// `StoredMessage` is one indexed message as the front end, the tools, the
// answers and the passes read it; `IndexedMessage` is the full record of one
// message for the e-mail view. Every read in the store that returns
// StoredMessage selects kMessageColumns, in that order, and hands the row to
// read_message(), so that the record means the same thing wherever it comes
// from.
//
// Scoped reads come in two forms: over the Store, which resolves the account
// scope (the value of mail_account) in its own hold of the lock before it
// takes the lock for its statements, and over a Conn the caller already
// holds, with the scope passed in. A scope of nullopt reads every account.
//
// Lists come newest first by received_at, then by id, both descending, and
// continue from a (received_at, id) cursor compared as a pair, so a page
// starts strictly after the cursor row: no row repeats, none is skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The fourteen columns of `messages` that read_message() reads, in order.
inline constexpr std::string_view kMessageColumns =
    "id, chain_id, thread_id, subject, from_email, from_name, to_emails, received_at, snippet, body, "
    "server_body_state, intent, urgency, needs_reply";

struct StoredMessage {
  std::string id;
  std::optional<std::string> chain_id;  // none until the chain rebuild assigns one
  std::string thread_id;
  std::optional<std::string> subject;
  std::string from_email;  // as stored, case kept
  std::optional<std::string> from_name;
  std::vector<std::string> to_emails;
  std::string received_at;
  std::optional<std::string> snippet;
  bool has_body = false;  // an empty body is a body
  std::optional<std::string> server_body_state;
  std::optional<std::string> body;
  std::optional<std::string> intent;
  std::optional<std::string> urgency;
  std::optional<bool> needs_reply;

  friend bool operator==(const StoredMessage&, const StoredMessage&) = default;
};

// The front end's form: every key present, in the order of the fields, an
// absent value as null ("id", "chainId", "threadId", "subject", "fromEmail",
// "fromName", "toEmails", "receivedAt", "snippet", "hasBody",
// "serverBodyState", "body", "intent", "urgency", "needsReply").
void to_json(text::Json& j, const StoredMessage& m);

struct IndexedMessage {
  std::string id;
  std::string thread_id;
  std::optional<std::string> subject;
  std::string from_email;
  std::optional<std::string> from_name;
  std::vector<std::string> to_emails;
  std::vector<std::string> cc_emails;
  std::string received_at;
  std::optional<std::string> snippet;
  std::optional<std::string> body;
  std::optional<std::string> server_body_state;
  std::optional<std::string> body_purged_at;
  bool is_read = false;
  bool is_starred = false;
  bool has_attachments = false;
  std::optional<double> importance;
  std::optional<std::string> direction;
  bool detail_fetched = false;  // detail_fetched_at is set; the instant is not kept
  std::optional<std::string> intent;
  std::optional<std::string> urgency;
  std::optional<bool> needs_reply;
  std::optional<std::string> analysis_summary;
  std::optional<std::string> body_html;

  friend bool operator==(const IndexedMessage&, const IndexedMessage&) = default;
};

// A position in a newest-first list: the received_at and id of the last row
// of the previous page.
struct MailCursor {
  std::string received_at;
  std::string id;
};

// ---- text helpers ----------------------------------------------------------

// An address column (one address per line) as a list. A line ends at a line
// feed, taking one carriage return just before it along; empty lines are
// dropped and every other line is kept as it is (spaces, case, duplicates).
// None gives the empty list.
std::vector<std::string> split(const std::optional<std::string>& lines);
std::vector<std::string> split(std::string_view lines);

// "Ana <Ana@X.org>" to "ana@x.org": the text between the last '<' and the
// last '>' when the '<' comes first, else the whole text; trimmed of Unicode
// white space; ASCII letters lower-cased, every other character kept.
std::string bare_address(std::string_view address);

// Mail this computer reads itself: an id that begins "imap:" or "graph:"
// (case-sensitive; the bare prefix counts). Every other id is the hosted
// mailbox's, which the cloud service can serve again.
bool is_local_id(std::string_view id);

// ---- reads -----------------------------------------------------------------

// One row selected with kMessageColumns. Fails on a NULL in a required
// column; nothing read so far is kept.
[[nodiscard]] Result<StoredMessage> read_message(const Stmt& st);

// Steps a prepared statement over kMessageColumns to the end, reading every
// row with read_message(). The first failure ends it; no partial list.
[[nodiscard]] Result<std::vector<StoredMessage>> read_messages(Stmt& st);

// The message with exactly this id, of any account; none when the index does
// not hold it.
[[nodiscard]] Result<std::optional<StoredMessage>> message(Store& store, std::string_view id);

// Inbound mail (any direction but out, outbound and draft; none counts as
// inbound) with since <= received_at < until: how many there are, and the
// newest `limit` of them. Both statements run under one hold of the lock, so
// the count and the list agree.
struct Received {
  std::int64_t count = 0;
  std::vector<StoredMessage> messages;
};
[[nodiscard]] Result<Received> received(Store& store, std::string_view since, std::string_view until,
                                        std::int64_t limit);
[[nodiscard]] Result<Received> received(Conn& conn, const std::optional<std::string>& scope, std::string_view since,
                                        std::string_view until, std::int64_t limit);

// The newest messages, optionally unread only, continuing after `before`. A
// cursor whose received_at is empty counts as none. A negative limit is no
// limit (SQLite's rule).
[[nodiscard]] Result<std::vector<StoredMessage>> recent_messages_before(Store& store, std::int64_t limit,
                                                                        bool unread_only,
                                                                        const std::optional<MailCursor>& before);
[[nodiscard]] Result<std::vector<StoredMessage>> recent_messages_before(Conn& conn,
                                                                        const std::optional<std::string>& scope,
                                                                        std::int64_t limit, bool unread_only,
                                                                        const std::optional<MailCursor>& before);

// Messages of the scope.
[[nodiscard]] Result<std::int64_t> scoped_message_count(Store& store);
[[nodiscard]] Result<std::int64_t> scoped_message_count(Conn& conn, const std::optional<std::string>& scope);

// The full record of the message with this id, of any account; none when the
// index does not hold it.
[[nodiscard]] Result<std::optional<IndexedMessage>> indexed_detail(Store& store, std::string_view id);

}  // namespace ovel::store
