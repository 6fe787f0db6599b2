// Message detail, flags, list marks, Gmail tabs and the spam mirror (see
// detail.h).
#include "store/mail/detail.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "store/mail/field_caps.h"
#include "store/sentences.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

constexpr std::string_view kBodyForm =
    "UPDATE messages SET to_emails = COALESCE(?2, to_emails), cc_emails = COALESCE(?3, cc_emails), "
    "server_body_state = ?4, body_purged_at = ?5, body = COALESCE(?6, body), body_html = COALESCE(?8, body_html), "
    "snippet = COALESCE(NULLIF(snippet, ''), ?9), body_stored_at = ?7, detail_fetched_at = ?7, "
    "has_attachments = COALESCE(?10, has_attachments) WHERE id = ?1";

// Names none of the indexed columns: no full-text work.
constexpr std::string_view kDetailForm =
    "UPDATE messages SET to_emails = COALESCE(?2, to_emails), cc_emails = COALESCE(?3, cc_emails), "
    "server_body_state = ?4, body_purged_at = ?5, detail_fetched_at = ?6, "
    "has_attachments = COALESCE(?7, has_attachments) WHERE id = ?1";

constexpr std::string_view kKnownTabs[] = {"updates", "forums", "promotions", "social"};

// The list as stored, one address a line, cut to its cap (field_caps.h).
std::optional<std::string> join_lines(const std::vector<std::string>& addresses) {
  std::size_t total = 0;
  bool long_address = false;
  for (const std::string& a : addresses) {
    total += a.size() + 1;
    long_address = long_address || a.size() > kAddressCap;
  }
  if (total > kAddressListCap + 1 || long_address) {
    std::vector<std::string> cut = addresses;
    cap_addresses(cut);
    return join_lines(cut);
  }
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) out += '\n';
    out += addresses[i];
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// A body or HTML bound where it lies: it can be tens of megabytes, and the
// detail outlives the statement's run.
std::optional<Borrowed> borrowed(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return Borrowed{*s};
}

// The UID at the end of an IMAP id: decimal digits, optionally after one
// plus sign, that fit in 32 bits; nothing else.
std::optional<std::uint32_t> parse_uid(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t uid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), uid);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return uid;
}

// Runs `sql` once per item, binding each item with `bind`, and answers the
// rows changed in all.
template <class T, class Bind>
Result<std::uint64_t> update_all(Conn& conn, std::string_view sql, std::span<const T> items, Bind&& bind) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  std::uint64_t changed = 0;
  for (const T& item : items) {
    st->reset();
    bind(*st, item);
    if (auto s = st->run(); !s) return fail(s.error());
    changed += static_cast<std::uint64_t>(conn.changes());
  }
  return changed;
}

// update_all inside one write transaction of its own.
template <class T, class Bind>
Result<std::uint64_t> update_each(Conn& conn, std::string_view sql, std::span<const T> items, Bind&& bind) {
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto changed = update_all(conn, sql, items, std::forward<Bind>(bind));
  if (!changed) return fail(changed.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return changed;
}

constexpr std::string_view kSetListMark = "UPDATE messages SET bulk = ?2 WHERE id = ?1 AND account = ?3 AND bulk IS NOT ?2";

}  // namespace

// Only a body's opening can make its snippet, so its words are looked for in
// a prefix that grows until it holds enough of them: a body of 50 MB is not
// cut into millions of words for 200 characters.
std::optional<std::string> snippet_from_body(std::string_view body) {
  constexpr std::size_t kEnough = 4 * kSnippetFromBodyLength;  // bytes for 200 code points
  for (std::size_t window = 4096;; window *= 4) {
    const bool whole = window >= body.size();
    const std::string_view part = whole ? body : body.substr(0, window);
    std::vector<std::string_view> words = text::split_whitespace(part);
    // A word that reaches the prefix's end may go on past it (or be a
    // character cut in two).
    if (!whole && !words.empty() && words.back().data() + words.back().size() == part.data() + part.size())
      words.pop_back();
    std::string joined;
    for (std::string_view word : words) {
      if (!joined.empty()) joined += ' ';
      joined += word;
      if (joined.size() >= kEnough) break;
    }
    if (joined.size() >= kEnough || whole) {
      if (joined.empty()) return std::nullopt;
      return std::string(text::take_code_points(joined, kSnippetFromBodyLength));
    }
  }
}

namespace {

// Writes details on a connection the caller holds, each statement compiled
// once for all the details it writes.
class DetailWriter {
 public:
  explicit DetailWriter(Conn& conn) : conn_(conn) {}

  Status write(const MessageDetail& d, const std::string& now) {
    const auto to = join_lines(d.to);
    const auto cc = join_lines(d.cc);
    if (non_empty(d.body) || non_empty(d.body_html)) {
      const std::optional<std::string> snippet = d.body ? snippet_from_body(*d.body) : std::nullopt;
      auto s = run(body_, kBodyForm, [&](Stmt& st) {
        st.bind_all(d.id, to, cc, d.server_body_state, d.body_purged_at, borrowed(d.body), now, borrowed(d.body_html),
                    snippet, d.has_attachments);
      });
      if (!s) return fail(fmt::format(sentence::kCannotStoreBody, d.id, s.error()));
      return {};
    }
    auto s = run(detail_, kDetailForm,
                 [&](Stmt& st) {
                   st.bind_all(d.id, to, cc, d.server_body_state, d.body_purged_at, now, d.has_attachments);
                 });
    if (!s) return fail(fmt::format(sentence::kCannotStoreDetail, d.id, s.error()));
    return {};
  }

 private:
  template <class Bind>
  Status run(std::optional<Stmt>& st, std::string_view sql, Bind&& bind) {
    if (!st) {
      auto made = conn_.prepare(sql);
      if (!made) return fail(made.error());
      st.emplace(std::move(*made));
    }
    st->reset();
    bind(*st);
    return st->run();
  }

  Conn& conn_;
  std::optional<Stmt> body_, detail_;
};

// kBodyForm for several rows in one statement: row r's values are ?(10r+1)
// to ?(10r+10) in kBodyForm's order, matched to its message by id.
constexpr std::string_view kBodiesHead =
    "UPDATE messages SET to_emails = COALESCE(v.column2, to_emails), cc_emails = COALESCE(v.column3, cc_emails), "
    "server_body_state = v.column4, body_purged_at = v.column5, body = COALESCE(v.column6, body), "
    "body_html = COALESCE(v.column8, body_html), snippet = COALESCE(NULLIF(snippet, ''), v.column9), "
    "body_stored_at = v.column7, detail_fetched_at = v.column7, "
    "has_attachments = COALESCE(v.column10, has_attachments) FROM (VALUES ";
constexpr std::string_view kBodiesTail = ") AS v WHERE messages.id = v.column1";
constexpr int kBodyParams = 10;

// Whether the details can be written by one statement: each a body (the
// body form) of a message listed once, so that no row's write depends on
// another's.
bool bodies_apart(std::span<const MessageDetail> details) {
  if (details.size() < 2) return false;
  std::unordered_set<std::string_view> ids;
  for (const MessageDetail& d : details)
    if (!(non_empty(d.body) || non_empty(d.body_html)) || !ids.insert(d.id).second) return false;
  return true;
}

// The details, as bodies_apart allows, in one statement. Each statement in
// a transaction opens a savepoint, at which the full-text index writes out
// what it holds and after which its statement journal (past 64 KiB in a
// temporary file) is dropped: a page of bodies written row by row paid both
// once per message.
Status write_bodies(Conn& conn, std::span<const MessageDetail> details) {
  auto st = conn.prepare(std::string(kBodiesHead) + values_rows(details.size(), kBodyParams) + std::string(kBodiesTail));
  if (!st) return fail(st.error());
  for (std::size_t r = 0; r < details.size(); ++r) {
    const MessageDetail& d = details[r];
    const int b = static_cast<int>(r) * kBodyParams;
    const std::optional<std::string> snippet = d.body ? snippet_from_body(*d.body) : std::nullopt;
    st->bind(b + 1, d.id).bind(b + 2, join_lines(d.to)).bind(b + 3, join_lines(d.cc));
    st->bind(b + 4, d.server_body_state).bind(b + 5, d.body_purged_at).bind(b + 6, borrowed(d.body));
    st->bind(b + 7, now_iso()).bind(b + 8, borrowed(d.body_html)).bind(b + 9, snippet).bind(b + 10, d.has_attachments);
  }
  return st->run();
}

}  // namespace

Status set_detail(Store& store, const MessageDetail& d, std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  return DetailWriter(guard->conn()).write(d, now_iso());
}

Result<bool> set_details(Store& store, std::string_view account, std::span<const MessageDetail> details,
                         std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  auto there = conn.scalar<std::int64_t>("SELECT 1 FROM mail_accounts WHERE id = ?1", account);
  if (!there) return fail(there.error());
  if (!there->has_value()) return false;
  // Written together when they can be; if that fails it is undone and the
  // details are written one by one, so that a failure names its message.
  bool written = false;
  if (bodies_apart(details)) {
    auto together = in_savepoint(conn, "bodies", [&] { return write_bodies(conn, details); });
    if (!together) return fail(together.error());
    written = *together;
  }
  DetailWriter writer(conn);
  for (const MessageDetail& d : written ? std::span<const MessageDetail>() : details)
    if (auto s = writer.write(d, now_iso()); !s) return fail(s.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return true;
}

Result<std::uint64_t> set_message_flags(Store& store, std::string_view account, std::span<const FlagChange> flags,
                                        std::stop_token stop) {
  std::uint64_t changed = 0;
  for (std::size_t start = 0; start < flags.size(); start += kFlagChunk) {
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    auto n = update_each(guard->conn(),
                         "UPDATE messages SET is_read = ?3, is_starred = ?4 "
                         "WHERE id = ?1 AND account = ?2 AND (is_read IS NOT ?3 OR is_starred IS NOT ?4)",
                         flags.subspan(start, std::min(kFlagChunk, flags.size() - start)),
                         [&](Stmt& st, const FlagChange& f) { st.bind_all(f.id, account, f.read, f.starred); });
    if (!n) return fail(n.error());
    changed += *n;
  }
  return changed;
}

Result<std::uint64_t> set_list_marks(Store& store, std::string_view account, std::span<const ListMark> marks,
                                     std::stop_token stop) {
  if (marks.empty()) return 0;
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  return update_each(guard->conn(), kSetListMark, marks, [&](Stmt& st, const ListMark& m) {
    st.bind_all(m.id, static_cast<std::int64_t>(m.bulk), account);
  });
}

Result<std::uint64_t> write_list_marks(Conn& conn, std::string_view account, std::span<const ListMark> marks) {
  return update_all(conn, kSetListMark, marks, [&](Stmt& st, const ListMark& m) {
    st.bind_all(m.id, static_cast<std::int64_t>(m.bulk), account);
  });
}

Result<std::uint64_t> set_gmail_categories(Store& store, std::string_view account, const GmailCategories& cats,
                                           std::stop_token stop) {
  std::unordered_map<std::uint32_t, std::string_view> tab_of;
  for (std::uint32_t uid : cats.inbox_uids) tab_of[uid] = "primary";
  for (const GmailTab& tab : cats.tabs) {
    const auto known = std::ranges::find(kKnownTabs, tab.name);
    if (known == std::end(kKnownTabs)) continue;
    for (std::uint32_t uid : tab.uids) tab_of[uid] = *known;
  }

  using Change = std::pair<std::int64_t, std::string_view>;  // rowid, new tab
  std::vector<Change> changes;
  {
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    auto st = guard->conn().prepare(
        "SELECT rowid, id, gmail_category FROM messages WHERE account = ?1 AND substr(id, 1, length(?2)) = ?2");
    if (!st) return fail(st.error());
    st->bind_all(account, cats.inbox_prefix);
    auto walked = st->rows([&](const Stmt& row) {
      const auto id = row.text(1).value_or("");
      const auto uid = parse_uid(std::string_view(id).substr(std::min(id.size(), cats.inbox_prefix.size())));
      if (!uid) return;
      const auto found = tab_of.find(*uid);
      const std::string_view tab = found == tab_of.end() ? std::string_view("archived") : found->second;
      if (row.text(2) != std::optional<std::string>(tab)) changes.emplace_back(*row.int64(0), tab);
    });
    if (!walked) return fail(walked.error());
  }

  // Chunks keep each lock hold short, so other store work runs in between.
  for (std::size_t start = 0; start < changes.size(); start += kGmailTabChunk) {
    const std::span<const Change> chunk =
        std::span<const Change>(changes).subspan(start, std::min(kGmailTabChunk, changes.size() - start));
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    auto written = update_each(guard->conn(), "UPDATE messages SET gmail_category = ?2 WHERE rowid = ?1", chunk,
                               [](Stmt& st, const Change& c) { st.bind_all(c.first, c.second); });
    if (!written) return fail(written.error());
  }
  return changes.size();
}

Result<std::uint64_t> replace_spam(Store& store, std::string_view account, std::span<const SpamRow> rows,
                                   std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (auto n = conn.run("DELETE FROM spam_messages WHERE account = ?1", account); !n) return fail(n.error());
  auto st = conn.prepare(
      "INSERT OR REPLACE INTO spam_messages (id, account, thread_id, subject, from_email, from_name, received_at, "
      "snippet, is_read, has_attachments) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  if (!st) return fail(st.error());
  for (const SpamRow& r : rows) {
    if (r.account != account) continue;
    st->reset();
    st->bind_all(r.id, r.account, r.thread_id, r.subject, r.from_email, r.from_name, r.received_at, r.snippet,
                 r.is_read, r.has_attachments);
    if (auto s = st->run(); !s) return fail(s.error());
  }
  auto count = conn.scalar<std::int64_t>("SELECT COUNT(*) FROM spam_messages WHERE account = ?1", account);
  if (!count) return fail(count.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return static_cast<std::uint64_t>(count->value_or(0));
}

}  // namespace ovel::store
