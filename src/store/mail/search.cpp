// Full-text search (see search.h).
#include "store/mail/search.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Ordered by FTS5's rank, which is bm25() with equal column weights, rather
// than by a bm25() call of the outer query: FTS5 then sorts the matches
// itself and the join hands back hits in rank order, so the excerpt is made
// only for the hits returned, not for every message a common word matches.
// The CROSS JOIN keeps the full-text index the outer loop: the other way
// round, with a time range to walk, FTS5 would evaluate the whole match
// again for every message of the range (seconds, not milliseconds).
constexpr std::string_view kSelectHits =
    "SELECT m.id, m.chain_id, m.subject, m.from_email, m.from_name, m.received_at,"
    " snippet(messages_fts, -1, '[', ']', ' \u2026 ', 24)"
    " FROM messages_fts CROSS JOIN messages m ON m.rowid = messages_fts.rowid"
    " WHERE messages_fts MATCH ?1";

Result<std::vector<SearchHit>> read_hits(Stmt& st) {
  std::vector<SearchHit> out;
  auto walked = st.rows([&](const Stmt& r) -> Status {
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
  auto st = conn.prepare(fmt::format("{} AND {} ORDER BY messages_fts.rank LIMIT ?2", kSelectHits,
                                     row::account_is(scope, "m.account", 3)));
  if (!st) return fail(st.error());
  st->bind_all(phrase, limit, scope);
  return read_hits(*st);
}

Result<std::vector<SearchHit>> search_between(Conn& conn, const std::optional<std::string>& scope,
                                              std::string_view expression, std::string_view from,
                                              std::string_view to, std::int64_t limit) {
  auto st = conn.prepare(fmt::format(
      "{} AND m.received_at >= ?2 AND m.received_at <= ?3 AND {} ORDER BY messages_fts.rank LIMIT ?4", kSelectHits,
      row::account_is(scope, "m.account", 5)));
  if (!st) return fail(st.error());
  st->bind_all(expression, from, to, limit, scope);
  return read_hits(*st);
}

}  // namespace ovel::store
