// Full-text search (see search.h).
#include "store/mail/search.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Two statements: the first ranks every match and keeps the best `limit`
// rowids, the second reads each of those hits with its excerpt. In one
// statement the excerpt would be made for every match before the sort, and
// ordering by FTS5's own rank sorts every match in full; here SQLite keeps
// only the best `limit` while the matches stream past, and ovel_rank (rank.h)
// is bm25 without a seek per hit. Equal ranks come in rowid order, as FTS5's
// own sort of its rowid-ordered matches leaves them.
//
// The CROSS JOIN keeps the full-text index the outer loop: the other way
// round, with a time range to walk, FTS5 would evaluate the whole match
// again for every message of the range (seconds, not milliseconds). Without
// a range the ranking joins no message (see search_phrase): the triggers keep
// the index and `messages` row for row, and the second statement joins each
// hit to its message as before.
constexpr std::string_view kRankHits =
    "SELECT messages_fts.rowid FROM messages_fts{} WHERE messages_fts MATCH ?1{}"
    " ORDER BY ovel_rank(messages_fts), messages_fts.rowid LIMIT ?{}";
constexpr std::string_view kJoinMessages = " CROSS JOIN messages m ON m.rowid = messages_fts.rowid";

constexpr std::string_view kReadHit =
    "SELECT m.id, m.chain_id, m.subject, m.from_email, m.from_name, m.received_at,"
    " snippet(messages_fts, -1, '[', ']', ' \u2026 ', 24)"
    " FROM messages_fts CROSS JOIN messages m ON m.rowid = messages_fts.rowid"
    " WHERE messages_fts MATCH ?1 AND messages_fts.rowid = ?2";

Status read_hit(Stmt& st, std::vector<SearchHit>& out) {
  return st.rows([&](const Stmt& r) -> Status {
    SearchHit h;
    for (auto [col, field] : {std::pair{0, &h.id}, {3, &h.from_email}, {5, &h.received_at}, {6, &h.snippet}}) {
      auto v = row::required_text(r, col);
      if (!v) return fail(v.error());
      *field = std::move(*v);
    }
    h.chain_id = r.text(1);
    h.subject = r.text(2);
    h.from_name = r.text(4);
    out.push_back(std::move(h));
    return {};
  });
}

// Walks the ranking statement `ranked` (its parameters bound) and reads each
// hit it keeps, best first, matching `match` again for its excerpt. Each hit
// is read while the ranking statement is still open, so that both read one
// snapshot even on a connection outside a transaction.
Result<std::vector<SearchHit>> ranked_hits(Conn& conn, Stmt& ranked, std::string_view match) {
  std::optional<Stmt> read;
  std::vector<SearchHit> out;
  auto walked = ranked.rows([&](const Stmt& r) -> Status {
    if (!read) {
      auto st = conn.prepare(kReadHit);
      if (!st) return fail(st.error());
      read.emplace(std::move(*st));
    }
    read->reset();
    read->bind_all(match, r.int64(0).value_or(0));
    return read_hit(*read, out);
  });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace

std::optional<std::string> fts_phrase(std::string_view query) {
  std::string text(query);
  // FTS5 reads its expression as a C string: a NUL would end the phrase
  // before its closing quote ("unterminated string"), so it goes like a quote.
  std::ranges::replace_if(text, [](char c) { return c == '"' || c == '\0'; }, ' ');
  const std::string_view words = text::trim(text);
  if (words.empty()) return std::nullopt;
  return fmt::format("\"{}\"", words);
}

Result<std::vector<SearchHit>> search(Store& store, std::string_view query, std::int64_t limit) {
  const auto phrase = fts_phrase(query);
  if (!phrase) return std::vector<SearchHit>{};
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return search_phrase(conn, scope, *phrase, limit);
  });
}

Result<std::vector<SearchHit>> search_between(Store& store, std::string_view expression, std::string_view from,
                                              std::string_view to, std::int64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope) {
    return search_between(conn, scope, expression, from, to, limit);
  });
}

Result<std::vector<SearchHit>> search_phrase(Conn& conn, const std::optional<std::string>& scope,
                                             std::string_view phrase, std::int64_t limit) {
  // A scope that holds every message (one mailbox, the usual case) filters
  // nothing, and the ranking then reads no message row: a row for each match
  // costs more than ranking it. Whether another account has mail is asked
  // once per statement, from the account index, so it holds for the
  // ranking's own snapshot; only then is each match's account looked up.
  auto st = conn.prepare(fmt::format(
      kRankHits, "",
      scope ? " AND (NOT (EXISTS (SELECT 1 FROM messages WHERE account < ?3)"
              " OR EXISTS (SELECT 1 FROM messages WHERE account > ?3))"
              " OR (SELECT account FROM messages WHERE rowid = messages_fts.rowid) = ?3)"
            : "",
      2));
  if (!st) return fail(st.error());
  if (scope)
    st->bind_all(phrase, limit, *scope);
  else
    st->bind_all(phrase, limit);
  return ranked_hits(conn, *st, phrase);
}

Result<std::vector<SearchHit>> search_between(Conn& conn, const std::optional<std::string>& scope,
                                              std::string_view expression, std::string_view from,
                                              std::string_view to, std::int64_t limit) {
  auto st = conn.prepare(fmt::format(kRankHits, kJoinMessages,
                                     fmt::format(" AND m.received_at >= ?2 AND m.received_at <= ?3 AND {}",
                                                 row::account_is(scope, "m.account", 5)),
                                     4));
  if (!st) return fail(st.error());
  st->bind_all(expression, from, to, limit, scope);
  return ranked_hits(conn, *st, expression);
}

}  // namespace ovel::store
