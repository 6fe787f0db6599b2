// The message records, their reader and the reads of single messages and of
// the newest mail (see message.h).
#include "store/mail/message.h"

#include <fmt/format.h>

#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// The SELECT part shared by the single-message, received and recent reads. Each caller appends its
// own WHERE, so the text must end right after the table name. read_message() reads the result by
// position, so a column moved or added in kMessageColumns needs the matching index there.
const std::string kSelectMessage = fmt::format("SELECT {} FROM messages", kMessageColumns);

// Inbound: no direction yet, 'in', 'unknown' or any other word but the two
// outbound spellings and 'draft'.
constexpr std::string_view kReceivedWhere =
    " WHERE received_at >= ?1 AND received_at < ?2"
    " AND COALESCE(direction, 'in') NOT IN ('out', 'outbound', 'draft')";


}  // namespace

// hasBody is sent beside body so that an empty body (true and "") stays distinct from a missing
// one (false and null).
void to_json(text::Json& j, const StoredMessage& m) {
  j = text::Json::object();
  j["id"] = m.id;
  j["chainId"] = text::nullable(m.chain_id);
  j["threadId"] = m.thread_id;
  j["subject"] = text::nullable(m.subject);
  j["fromEmail"] = m.from_email;
  j["fromName"] = text::nullable(m.from_name);
  j["toEmails"] = m.to_emails;
  j["receivedAt"] = m.received_at;
  j["snippet"] = text::nullable(m.snippet);
  j["hasBody"] = m.has_body;
  j["serverBodyState"] = text::nullable(m.server_body_state);
  j["body"] = text::nullable(m.body);
  j["intent"] = text::nullable(m.intent);
  j["urgency"] = text::nullable(m.urgency);
  j["needsReply"] = text::nullable(m.needs_reply);
}

// For example "a@x\r\n\nb@y\r" gives "a@x" and "b@y\r": the first carriage return goes with its
// line feed, the blank line is dropped, and the last return stays because no line feed follows it.
std::vector<std::string> split(std::string_view lines) {
  std::vector<std::string> out;
  while (!lines.empty()) {
    const auto lf = lines.find('\n');
    std::string_view line = lines.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    // The last piece has no line feed and ends the walk here. Going on would be wrong: npos + 1
    // wraps to 0, nothing would be removed and the loop would never finish.
    if (lf == std::string_view::npos) break;
    lines.remove_prefix(lf + 1);
  }
  return out;
}

std::vector<std::string> split(const std::optional<std::string>& lines) {
  if (!lines) return {};
  return split(std::string_view(*lines));
}

std::string bare_address(std::string_view address) {
  const auto lt = address.rfind('<');
  const auto gt = address.rfind('>');
  std::string_view inner = address;
  if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt)
    inner = address.substr(lt + 1, gt - lt - 1);
  return text::to_lower_ascii(text::trim(inner));
}

bool is_local_id(std::string_view id) { return id.starts_with("imap:") || id.starts_with("graph:"); }

// Expects a statement already stepped onto a row. The indexes 0 to 13 follow kMessageColumns, not
// the order of the assignments below.
Result<StoredMessage> read_message(const Stmt& st) {
  StoredMessage m;
  m.body = st.text(9);
  // Taken from whether the column is NULL, not from its length.
  m.has_body = m.body.has_value();
  auto id = row::required_text(st, 0);
  if (!id) return fail(id.error());
  m.id = std::move(*id);
  m.chain_id = st.text(1);
  auto thread = row::required_text(st, 2);
  if (!thread) return fail(thread.error());
  m.thread_id = std::move(*thread);
  m.subject = st.text(3);
  auto from = row::required_text(st, 4);
  if (!from) return fail(from.error());
  m.from_email = std::move(*from);
  m.from_name = st.text(5);
  m.to_emails = split(st.text(6));
  auto at = row::required_text(st, 7);
  if (!at) return fail(at.error());
  m.received_at = std::move(*at);
  m.snippet = st.text(8);
  m.server_body_state = st.text(10);
  m.intent = st.text(11);
  m.urgency = st.text(12);
  m.needs_reply = st.flag(13);
  return m;
}

Result<std::vector<StoredMessage>> read_messages(Stmt& st) {
  std::vector<StoredMessage> out;
  // A row that fails to read returns its error from the callback, which stops the walk and comes
  // back through walked; the rows gathered so far are dropped with out.
  auto walked = st.rows([&](const Stmt& row) -> Status {
    auto m = read_message(row);
    if (!m) return fail(m.error());
    out.push_back(std::move(*m));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::optional<StoredMessage>> message(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kSelectMessage + " WHERE id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return fail(row.error());
  // A step that succeeds without a row means the id is unknown. That is an empty optional, not an
  // error, so callers must test both levels of the result.
  if (!*row) return std::optional<StoredMessage>{};
  auto m = read_message(*st);
  if (!m) return fail(m.error());
  return std::optional<StoredMessage>(std::move(*m));
}

Result<Received> received(Store& store, std::string_view since, std::string_view until, std::int64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return received(conn, scope, since, until, limit);
  });
}

Result<Received> received(Conn& conn, const std::optional<std::string>& scope, std::string_view since,
                          std::string_view until, std::int64_t limit) {
  Received out;
  // The count ignores the limit: with 57 matches and a limit of 20, count is 57 and messages holds
  // 20. The scope is parameter 3 here but 4 in the list below, where LIMIT takes 3; the numbers in
  // the texts and the bind order must change together.
  auto count = conn.scalar<std::int64_t>(
      fmt::format("SELECT COUNT(*) FROM messages{} AND {}", kReceivedWhere, row::account_is(scope, "account", 3)),
      since, until, scope);
  if (!count) return fail(count.error());
  out.count = count->value_or(0);

  auto st = conn.prepare(fmt::format("{}{} AND {} ORDER BY received_at DESC, id DESC LIMIT ?3", kSelectMessage,
                                     kReceivedWhere, row::account_is(scope, "account", 4)));
  if (!st) return fail(st.error());
  st->bind_all(since, until, limit, scope);
  auto rows = read_messages(*st);
  if (!rows) return fail(rows.error());
  out.messages = std::move(*rows);
  return out;
}

Result<std::vector<StoredMessage>> recent_messages_before(Store& store, std::int64_t limit, bool unread_only,
                                                          const std::optional<MailCursor>& before) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return recent_messages_before(conn, scope, limit, unread_only, before);
  });
}

Result<std::vector<StoredMessage>> recent_messages_before(Conn& conn, const std::optional<std::string>& scope,
                                                          std::int64_t limit, bool unread_only,
                                                          const std::optional<MailCursor>& before) {
  // Two statement texts rather than "(?3 = '' OR (received_at, id) < ...)":
  // the OR would keep SQLite from starting its time-index walk at the cursor,
  // so every page would cost as much as all the pages before it.
  const bool paged = before && !before->received_at.empty();
  // The pair comparison breaks ties by id: after the cursor (T, "m7"), a row (T, "m3") belongs to
  // this page and (T, "m9") does not. It matches the ORDER BY, and changing one without the other
  // would repeat or skip rows. The scope stays parameter 5 in both texts.
  auto st = conn.prepare(
      fmt::format("{} WHERE (?1 = 0 OR is_read = 0){} AND {} ORDER BY received_at DESC, id DESC LIMIT ?2",
                  kSelectMessage, paged ? " AND (received_at, id) < (?3, ?4)" : "", row::account_is(scope, "account", 5)));
  if (!st) return fail(st.error());
  st->bind(1, unread_only ? 1 : 0).bind(2, limit).bind(5, scope);
  // The cursor may be absent here, so its fields are read only when paged is true.
  if (paged) st->bind(3, before->received_at).bind(4, before->id);
  return read_messages(*st);
}

Result<std::int64_t> scoped_message_count(Store& store) {
  return detail::with_scope(
      store, [](Conn& conn, const std::optional<std::string>& scope) { return scoped_message_count(conn, scope); });
}

Result<std::int64_t> scoped_message_count(Conn& conn, const std::optional<std::string>& scope) {
  auto n = conn.scalar<std::int64_t>(
      fmt::format("SELECT COUNT(*) FROM messages WHERE {}", row::account_is(scope, "account", 1)), scope);
  if (!n) return fail(n.error());
  return n->value_or(0);
}

// Selects its own 23 columns in an order unlike kMessageColumns, so read_message() cannot read
// this row. The indexes below follow this SELECT.
Result<std::optional<IndexedMessage>> indexed_detail(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(
      "SELECT id, thread_id, subject, from_email, from_name, to_emails, cc_emails, received_at, snippet, body, "
      "server_body_state, body_purged_at, is_read, is_starred, has_attachments, importance, direction, "
      "detail_fetched_at, intent, urgency, needs_reply, analysis_summary, body_html FROM messages WHERE id = ?1");
  if (!st) return fail(st.error());
  st->bind(1, id);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<IndexedMessage>{};

  IndexedMessage m;
  // The four required columns, each paired with the field it fills. A NULL in one fails the whole
  // read instead of leaving an empty text.
  for (auto [col, field] : {std::pair{0, &m.id}, {1, &m.thread_id}, {3, &m.from_email}, {7, &m.received_at}}) {
    // The local variable row does not hide the namespace here, since a name before :: is looked up
    // only among namespaces, types and templates.
    auto v = row::required_text(*st, col);
    if (!v) return fail(v.error());
    *field = std::move(*v);
  }
  m.subject = st->text(2);
  m.from_name = st->text(4);
  m.to_emails = split(st->text(5));
  m.cc_emails = split(st->text(6));
  m.snippet = st->text(8);
  m.body = st->text(9);
  m.server_body_state = st->text(10);
  m.body_purged_at = st->text(11);
  // These three fields are plain bools and cannot report a missing value, unlike needs_reply
  // below, which stays optional.
  m.is_read = row::flag(*st, 12);
  m.is_starred = row::flag(*st, 13);
  m.has_attachments = row::flag(*st, 14);
  m.importance = st->real(15);
  m.direction = st->text(16);
  m.detail_fetched = !st->is_null(17);
  m.intent = st->text(18);
  m.urgency = st->text(19);
  m.needs_reply = st->flag(20);
  m.analysis_summary = st->text(21);
  m.body_html = st->text(22);
  return std::optional<IndexedMessage>(std::move(m));
}

}  // namespace ovel::store
