// Full-text search over messages_fts: ranked hits, each with an excerpt in
// which every matched token stands in square brackets and a cut inside the
// text shows as " … " (space, U+2026, space), at most 24 tokens long.
//
// search() takes free text typed by a person or a model and always searches
// it as one phrase, so nothing typed can be an FTS5 syntax error: operator
// words, stars, column filters and brackets are searched as words or dropped
// as punctuation by the tokenizer (which also folds case and diacritics:
// "cafe" finds "Café"). search_between() takes an FTS5 expression built by
// the caller and passes its syntax errors through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct SearchHit {
  std::string id;
  std::optional<std::string> chain_id;
  std::optional<std::string> subject;
  std::string from_email;
  std::optional<std::string> from_name;
  std::string received_at;
  std::string snippet;  // the highlighted excerpt, not the stored snippet column

  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// Free text as one FTS5 phrase: every double quote and NUL becomes a space, the rest
// is trimmed of Unicode white space and wrapped in one pair of double quotes.
// None when nothing is left, which callers take as "no search".
std::optional<std::string> fts_phrase(std::string_view query);

// The best `limit` hits for the free-text `query` in the scope, best first.
// A query that is blank once its quotes are gone answers the empty list at
// once: the scope is not resolved and the store is not touched.
[[nodiscard]] Result<std::vector<SearchHit>> search(Store& store, std::string_view query, std::int64_t limit);

// The best `limit` hits for `phrase` (made by fts_phrase) in the scope, best
// first by bm25. The caller holds the connection (the lock or a reader).
[[nodiscard]] Result<std::vector<SearchHit>> search_phrase(Conn& conn, const std::optional<std::string>& scope,
                                                           std::string_view phrase, std::int64_t limit);

// The best `limit` hits for the FTS5 `expression`, taken as written, among
// the scope's messages with from <= received_at <= to (both bounds
// inclusive, compared as text).
[[nodiscard]] Result<std::vector<SearchHit>> search_between(Store& store, std::string_view expression,
                                                            std::string_view from, std::string_view to,
                                                            std::int64_t limit);
// The same on a connection the caller holds (the lock or a reader).
[[nodiscard]] Result<std::vector<SearchHit>> search_between(Conn& conn, const std::optional<std::string>& scope,
                                                            std::string_view expression, std::string_view from,
                                                            std::string_view to, std::int64_t limit);

}  // namespace ovel::store
