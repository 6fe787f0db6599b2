// Full-text search (see search.h).
#include "store/mail/search.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/mail/rank.h"
#include "store/mail/row.h"
#include "store/mail/scoped.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// Two steps: the ranking statement walks every match past ovel_best
// (rank.h), which ranks each by bm25 and keeps only the best `limit`, in a
// heap of our own, and lets no row through; then each kept hit is read with
// its excerpt. Sorting every match by rank in SQLite costs more than ranking
// them, and an excerpt made before the sort would be made for every match.
// Equal ranks come in rowid order, as FTS5's own sort of its rowid-ordered
// matches leaves them.
//
// The CROSS JOIN keeps the full-text index the outer loop: the other way
// round, with a time range to walk, FTS5 would evaluate the whole match
// again for every message of the range (seconds, not milliseconds). Without
// a range the ranking joins no message (see search_phrase): the triggers keep
// the index and `messages` row for row, and the second statement joins each
// hit to its message as before. Which rows count goes to ovel_best as its
// argument rather than as a term of the WHERE clause: SQLite may test the
// WHERE terms in any order, and one holding a subquery it tests last.
constexpr std::string_view kBestHits =
    "SELECT 1 FROM messages_fts{} WHERE messages_fts MATCH ?1 AND ovel_best(messages_fts, ?2{})";
// The whole phrase walked at its first match, inside FTS5, by ovel_walk: one
// row of this statement stands for them all.
constexpr std::string_view kWalkPhrase =
    "SELECT ovel_walk(messages_fts, ?2) FROM messages_fts WHERE messages_fts MATCH ?1 LIMIT 1";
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

// Runs the ranking statement made by `prepare` (a Result<Stmt> with every
// parameter but ?2 bound) with a keeper for the best `limit` bound as ?2
// (`every_match` as BestHits has it), then reads each kept hit, best first,
// matching `match` again for its excerpt. All of it reads one snapshot: the
// caller's transaction, or one begun here before `prepare` runs.
template <class Prepare>
Result<std::vector<SearchHit>> ranked_hits(Conn& conn, Prepare&& prepare, std::string_view match,
                                           std::int64_t limit, bool every_match) {
  const bool own = !conn.in_transaction();
  if (own) {
    if (auto begun = conn.exec("BEGIN"); !begun) return fail(begun.error());
  }
  auto read = [&]() -> Result<std::vector<SearchHit>> {
    Result<Stmt> ranked = prepare();
    if (!ranked) return fail(ranked.error());
    BestHits best(limit, every_match);
    ranked->bind_pointer(2, &best, BestHits::kPointerType);
    if (auto run = ranked->run(); !run) return fail(run.error());
    std::vector<SearchHit> out;
    const auto hits = best.take();
    if (hits.empty()) return out;
    auto st = conn.prepare(kReadHit);
    if (!st) return fail(st.error());
    out.reserve(hits.size());
    for (const BestHits::Hit& hit : hits) {
      st->reset();
      st->bind_all(match, hit.rowid);
      if (auto s = read_hit(*st, out); !s) return fail(s.error());
    }
    return out;
  };
  auto out = read();
  if (own) {
    if (auto ended = conn.exec(out ? "COMMIT" : "ROLLBACK"); !ended && out) return fail(ended.error());
  }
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
  // from the account index, inside the ranking's own snapshot (ranked_hits
  // begins it before this statement runs when the caller holds none).
  auto ranking = [&]() -> Result<Stmt> {
    bool filters = false;
    if (scope) {
      auto others = conn.scalar<std::int64_t>(
          "SELECT EXISTS (SELECT 1 FROM messages WHERE account < ?1)"
          " OR EXISTS (SELECT 1 FROM messages WHERE account > ?1)",
          *scope);
      if (!others) return fail(others.error());
      filters = others->value_or(0) != 0;
    }
    auto st = filters ? conn.prepare(fmt::format(
                            kBestHits, "", ", (SELECT account FROM messages WHERE rowid = messages_fts.rowid) = ?3"))
                      : conn.prepare(kWalkPhrase);
    if (st) {
      st->bind(1, phrase);
      if (filters) st->bind(3, *scope);
    }
    return st;
  };
  return ranked_hits(conn, ranking, phrase, limit, /*every_match=*/true);
}

Result<std::vector<SearchHit>> search_between(Conn& conn, const std::optional<std::string>& scope,
                                              std::string_view expression, std::string_view from,
                                              std::string_view to, std::int64_t limit) {
  auto ranking = [&]() -> Result<Stmt> {
    auto st = conn.prepare(fmt::format(kBestHits, kJoinMessages,
                                       fmt::format(", m.received_at >= ?3 AND m.received_at <= ?4 AND {}",
                                                   row::account_is(scope, "m.account", 5))));
    if (st) st->bind(1, expression).bind(3, from).bind(4, to).bind(5, scope);
    return st;
  };
  return ranked_hits(conn, ranking, expression, limit, /*every_match=*/false);
}

}  // namespace ovel::store
