// Mailbox pages (see mailbox.h). A page statement is assembled from fixed
// fragments only; every value (scope, class, search text, cursor, limit) is
// bound, numbered in the order the fragments were appended.
#include "store/mail/mailbox.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/mail/bounds.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "store/mail/search.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

struct MailboxRule {
  std::string_view id;
  std::string_view predicate;
};

// The predicates over `messages m` of every mailbox but spam.
constexpr std::array<MailboxRule, 10> kRules = {{
    {"inbox",
     "COALESCE(m.direction, 'in') NOT IN ('out', 'outbound', 'draft') AND "
     "(m.gmail_category IS NULL OR m.gmail_category = 'primary')"},
    {"starred", "m.is_starred = 1"},
    {"sent", "m.direction IN ('out', 'outbound')"},
    {"updates", "m.gmail_category = 'updates'"},
    {"forums", "m.gmail_category = 'forums'"},
    {"promotions", "m.gmail_category = 'promotions'"},
    {"social", "m.gmail_category = 'social'"},
    {"people", "m.noise_class = 'human'"},
    {"alerts", "m.noise_class = 'transactional'"},
    {"calendar", "m.noise_class = 'calendar'"},
}};

// A WHERE text and the text values its placeholders name, in order (the
// limit, the one number, is bound after them).
class Where {
 public:
  // Appends `value` and then `fragment`, in which every {0} stands for its number.
  void add(std::string value, std::string_view fragment) {
    values_.push_back(std::move(value));
    text_ += fmt::format(fmt::runtime(fragment), values_.size());
  }
  void add(std::string_view fragment) { text_ += fragment; }
  // The number the next value will get.
  std::size_t next() const { return values_.size() + 1; }
  void push(std::string value) { values_.push_back(std::move(value)); }

  const std::string& text() const { return text_; }
  void bind(Stmt& st) const {
    for (std::size_t i = 0; i < values_.size(); ++i) st.bind(static_cast<int>(i + 1), values_[i]);
  }

 private:
  std::string text_ = "1 = 1";
  std::vector<std::string> values_;
};

void add_cursor(Where& where, const std::optional<MailCursor>& before, std::string_view alias) {
  if (!before) return;
  const std::size_t at = where.next();
  where.push(before->received_at);
  where.push(before->id);
  where.add(fmt::format(" AND ({0}received_at, {0}id) < (?{1}, ?{2})", alias, at, at + 1));
}

std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  const auto t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The rows of a page; for a page of `messages`, each row's account goes to
// `accounts`, in the same order.
Result<std::vector<MailboxRow>> read_rows(Stmt& st, bool spam, std::vector<std::string>* accounts) {
  std::vector<MailboxRow> out;
  auto walked = st.rows([&](const Stmt& r) -> Status {
    MailboxRow m;
    for (auto [col, field] : {std::pair{0, &m.id}, {3, &m.from_email}, {5, &m.received_at}}) {
      auto v = row::required_text(r, col);
      if (!v) return fail(v.error());
      *field = std::move(*v);
    }
    m.subject = r.text(2);
    m.from_name = r.text(4);
    m.snippet = r.text(6);
    m.is_read = row::flag(r, 7);
    if (spam) {
      // A spam row without a thread is its own thread.
      m.thread_id = r.text(1).value_or(m.id);
      m.has_attachments = row::flag(r, 8);
    } else {
      auto thread = row::required_text(r, 1);
      if (!thread) return fail(thread.error());
      m.thread_id = std::move(*thread);
      m.is_starred = row::flag(r, 8);
      m.has_attachments = row::flag(r, 9);
      m.noise_class = r.text(10);
      m.importance = r.real(11);
      m.intent = r.text(12);
      m.urgency = r.text(13);
      m.needs_reply = r.flag(14);
      if (accounts) {
        auto account = row::required_text(r, 15);
        if (!account) return fail(account.error());
        accounts->push_back(std::move(*account));
      }
    }
    out.push_back(std::move(m));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// Whether `phrase` matches so few messages that a page is best made by
// looking each of them up and sorting them, rather than by walking the
// account's mail in page order and testing each message against the match
// list: a rare word would otherwise cost a walk of the whole mailbox, a
// common one a lookup and sort of most of it.
constexpr std::int64_t kFewMatches = 500;
Result<bool> matches_few(Conn& conn, const std::string& phrase) {
  auto n = conn.scalar<std::int64_t>(
      "SELECT COUNT(*) FROM (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 LIMIT ?2)", phrase,
      kFewMatches);
  if (!n) return fail(n.error());
  return n->value_or(0) < kFewMatches;
}

Result<std::vector<MailboxRow>> run_page(Conn& conn, std::string_view select, const Where& where,
                                         std::string_view order, std::int64_t limit, bool spam,
                                         std::vector<std::string>* accounts = nullptr) {
  const std::size_t at = where.next();
  auto st = conn.prepare(fmt::format("{} WHERE {} ORDER BY {} LIMIT ?{}", select, where.text(), order, at));
  if (!st) return fail(st.error());
  where.bind(*st);
  st->bind(static_cast<int>(at), limit);
  return read_rows(*st, spam, accounts);
}

// Each row's thread counted across mailboxes: a mailbox shows part of a
// conversation (the founder's replies are in Sent), and a row counts the
// whole of it in its account, as the conversation opens. Counted once the
// page is read, and once for each conversation on it: as a column of the
// page's own statement the count was worked out for every match before the
// sort that keeps the page, and again for every row of a conversation the
// page holds many of (a long one's page is all of one). The conversations
// are counted in thread order, each count's seek beside the one before; and
// while every message of the index is of one account (one mailbox, the usual
// case) a conversation is its thread alone, counted off the thread index
// without reading each entry's account.
Status count_threads(Conn& conn, std::vector<MailboxRow>& rows, const std::vector<std::string>* accounts,
                     const std::optional<std::string>& scope) {
  if (rows.empty()) return {};
  auto sole = detail::sole_account(conn);
  if (!sole) return fail(sole.error());
  const bool by_thread = sole->has_value();
  auto st = conn.prepare(by_thread ? "SELECT COUNT(*) FROM messages INDEXED BY messages_by_thread WHERE thread_id = ?1"
                                   : "SELECT COUNT(*) FROM messages INDEXED BY messages_by_thread "
                                     "WHERE thread_id = ?1 AND account = ?2");
  if (!st) return fail(st.error());
  using Key = std::pair<std::string_view, std::string_view>;
  const auto key = [&](std::size_t i) -> Key {
    if (by_thread) return {rows[i].thread_id, {}};
    return {rows[i].thread_id, scope ? std::string_view(*scope) : std::string_view((*accounts)[i])};
  };
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, {}, key);
  for (std::size_t at = 0; at < order.size();) {
    const Key k = key(order[at]);
    st->reset().bind(1, Borrowed{k.first});
    if (!by_thread) st->bind(2, Borrowed{k.second});
    auto row = st->step();
    if (!row) return fail(row.error());
    const std::int64_t n = *row ? st->int64(0).value_or(0) : 0;
    for (; at < order.size() && key(order[at]) == k; ++at) rows[order[at]].thread_total = n;
  }
  return {};
}

Status read_flag(const text::Json& j, std::string_view key, bool& out) {
  // The shared reader takes null as absent; a filter refuses it.
  if (auto it = j.find(key); it != j.end() && it->is_null())
    return fail(fmt::format("`{}`: expected a boolean", key));
  auto v = text::field::boolean(j, key);
  if (!v) return fail(fmt::format("`{}`: {}", key, v.error()));
  out = v->value_or(false);
  return {};
}

Status read_text(const text::Json& j, std::string_view key, std::optional<std::string>& out) {
  auto v = text::field::string(j, key);
  if (!v) return fail(fmt::format("`{}`: {}", key, v.error()));
  out = std::move(*v);
  return {};
}

}  // namespace

Result<MailboxFilter> read_mailbox_filter(const text::Json& j) {
  if (!j.is_object()) return fail("expected an object");
  MailboxFilter f;
  for (auto [key, field] : {std::pair{"unread", &f.unread}, {"starred", &f.starred}, {"attachments", &f.attachments}})
    if (auto s = read_flag(j, key, *field); !s) return fail(s.error());
  for (auto [key, field] : {std::pair{"noiseClass", &f.noise_class},
                            {"query", &f.query},
                            {"mailbox", &f.mailbox},
                            {"threadId", &f.thread_id}})
    if (auto s = read_text(j, key, *field); !s) return fail(s.error());
  return f;
}

Result<MailboxFilter> parse_mailbox_filter(std::string_view json) {
  auto j = text::parse_json(json);
  if (!j) return fail(j.error());
  return read_mailbox_filter(*j);
}

std::string_view mailbox_id(const MailboxFilter& filter) {
  return filter.mailbox ? text::trim(*filter.mailbox) : std::string_view{};
}

bool spam_page_is_empty(const MailboxFilter& filter) {
  return filter.starred || trimmed_nonblank(filter.noise_class).has_value();
}

Result<std::vector<MailboxRow>> mailbox_page(Store& store, const MailboxFilter& filter,
                                             const std::optional<MailCursor>& before, std::int64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    if (mailbox_id(filter) == "spam" && spam_page_is_empty(filter)) return Result<std::vector<MailboxRow>>{};
    return mailbox_page(conn, scope, filter, before, limit);
  });
}

Result<std::vector<MailboxRow>> mailbox_page(Conn& conn, const std::optional<std::string>& scope,
                                             const MailboxFilter& filter, const std::optional<MailCursor>& before,
                                             std::int64_t limit) {
  const std::string_view id = mailbox_id(filter);
  if (id == "spam") return spam_page(conn, scope, filter, before, limit);

  Where where;
  if (scope) where.add(*scope, " AND m.account = ?{}");
  if (filter.unread) where.add(" AND m.is_read = 0");
  if (filter.starred) where.add(" AND m.is_starred = 1");
  if (filter.attachments) where.add(" AND m.has_attachments = 1");
  if (auto cls = trimmed_nonblank(filter.noise_class)) where.add(*cls, " AND m.noise_class = ?{}");
  for (const auto& rule : kRules)
    if (rule.id == id) where.add(fmt::format(" AND {}", rule.predicate));
  if (filter.thread_id) where.add(*filter.thread_id, " AND m.thread_id = ?{}");
  bool by_matches = false;
  if (auto phrase = filter.query ? fts_phrase(*filter.query) : std::nullopt) {
    auto few = matches_few(conn, *phrase);
    if (!few) return fail(few.error());
    by_matches = *few;
    where.add(*phrase, " AND m.rowid IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?{})");
  }
  add_cursor(where, before, "m.");
  // NOT INDEXED leaves SQLite only the rowid lookups of the match list.
  // Without a scope each row's account is read with it, for its thread's count.
  std::vector<std::string> accounts;
  auto rows = run_page(conn,
                       fmt::format("SELECT m.id, m.thread_id, m.subject, m.from_email, m.from_name, m.received_at, "
                                   "m.snippet, m.is_read, m.is_starred, m.has_attachments, m.noise_class, "
                                   "m.importance, m.intent, m.urgency, m.needs_reply, m.account FROM messages m{}",
                                   by_matches ? " NOT INDEXED" : ""),
                       where, "m.received_at DESC, m.id DESC", limit, false, scope ? nullptr : &accounts);
  if (!rows) return rows;
  if (auto counted = count_threads(conn, *rows, scope ? nullptr : &accounts, scope); !counted)
    return fail(counted.error());
  return rows;
}

Result<std::vector<MailboxRow>> spam_page(Conn& conn, const std::optional<std::string>& scope,
                                          const MailboxFilter& filter, const std::optional<MailCursor>& before,
                                          std::int64_t limit) {
  if (spam_page_is_empty(filter)) return std::vector<MailboxRow>{};
  Where where;
  if (scope) where.add(*scope, " AND account = ?{}");
  if (filter.unread) where.add(" AND is_read = 0");
  if (filter.attachments) where.add(" AND has_attachments = 1");
  if (filter.thread_id) where.add(*filter.thread_id, " AND COALESCE(thread_id, id) = ?{}");
  if (auto q = trimmed_nonblank(filter.query))
    where.add("%" + like_literal(*q) + "%",
              " AND (subject LIKE ?{0} ESCAPE '\\' OR from_name LIKE ?{0} ESCAPE '\\'"
              " OR from_email LIKE ?{0} ESCAPE '\\' OR snippet LIKE ?{0} ESCAPE '\\')");
  add_cursor(where, before, "");
  return run_page(conn,
                  "SELECT id, thread_id, subject, from_email, from_name, received_at, snippet, is_read, "
                  "has_attachments FROM spam_messages",
                  where, "received_at DESC, id DESC", limit, true);
}

Result<MailboxSize> mailbox_size(Store& store) {
  return detail::with_scope(
      store, [](Conn& conn, const std::optional<std::string>& scope) { return mailbox_size(conn, scope); });
}

Result<MailboxSize> mailbox_size(Conn& conn, const std::optional<std::string>& scope) {
  // Two counts rather than one pass with SUM(intent IS NULL AND ...): the
  // total is answered from an index of accounts and the unanalysed part from
  // the partial index of exactly those messages, where the single pass would
  // read every row of the table, bodies and all.
  const std::string in_scope = row::account_is(scope, "account", 1);
  auto st = conn.prepare(fmt::format(
      "SELECT (SELECT COUNT(*) FROM messages WHERE {0}),"
      " (SELECT COUNT(*) FROM messages WHERE {0} AND intent IS NULL AND urgency IS NULL AND needs_reply IS NULL)",
      in_scope));
  if (!st) return fail(st.error());
  st->bind(1, scope);
  auto row = st->step();
  if (!row) return fail(row.error());
  MailboxSize size;
  if (*row) size = {st->int64(0).value_or(0), st->int64(1).value_or(0)};
  return size;
}

Result<std::string> mailbox_mark(Store& store) {
  return detail::with_scope(
      store, [](Conn& conn, const std::optional<std::string>& scope) { return mailbox_mark(conn, scope); });
}

Result<std::string> mailbox_mark(Conn& conn, const std::optional<std::string>& scope) {
  // The spam mirror holds one folder's newest few hundred rows, so reading
  // all of them in scope costs little; quote() keeps NULL apart from text.
  auto st = conn.prepare(fmt::format(
      "SELECT (SELECT value FROM sync_state WHERE key = ?2),"
      " (SELECT group_concat(r, char(10)) FROM (SELECT quote(id) || ',' || quote(thread_id) || ',' ||"
      " quote(subject) || ',' || quote(from_email) || ',' || quote(from_name) || ',' || quote(received_at) ||"
      " ',' || quote(snippet) || ',' || quote(is_read) || ',' || quote(has_attachments) AS r"
      " FROM spam_messages WHERE {} ORDER BY id))",
      row::account_is(scope, "account", 1)));
  if (!st) return fail(st.error());
  st->bind(1, scope);
  st->bind(2, key::kMessagesChanged);
  auto row = st->step();
  if (!row) return fail(row.error());
  std::string changes = "0";
  std::string spam;
  if (*row) {
    changes = st->text(0).value_or("0");
    spam = st->text(1).value_or("");
  }
  return changes + "." + text::sha256_hex(spam).substr(0, 16);
}

}  // namespace ovel::store
