// Fuzz target: the phrase built from what a person or a model typed into
// search.
//
// Whatever is typed is searched as one phrase, so no input may become an
// FTS5 syntax error, a column filter or an operator: the phrase runs against
// a table tokenized like the index's, and it finds a row holding the very
// text typed whenever that text has a word to find.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "store/mail/search.h"
#include "text/unicode.h"

namespace {

sqlite3* table() {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) != SQLITE_OK) __builtin_trap();
    if (sqlite3_exec(d,
                     "CREATE VIRTUAL TABLE t USING fts5(subject, body, tokenize='unicode61 remove_diacritics 2');"
                     "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      __builtin_trap();
    }
    return d;
  }();
  return db;
}

// Runs `sql` with one text parameter and answers the first column of the
// first row, or -1 when it fails.
long long one(sqlite3* db, const char* sql, std::string_view text) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  long long out = 0;
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
  else if (rc != SQLITE_DONE) out = -1;
  sqlite3_finalize(st);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  // Queries arrive as JSON strings, so they are valid UTF-8; on other bytes
  // the tokenizer's lenient decoding reads a document and a query apart.
  const std::string input = text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto phrase = store::fts_phrase(input);
  if (!phrase) return 0;
  if (phrase->size() < 2 || phrase->front() != '"' || phrase->back() != '"' ||
      phrase->substr(1, phrase->size() - 2).find('"') != std::string::npos) {
    __builtin_trap();
  }

  sqlite3* db = table();
  if (sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr) != SQLITE_OK) __builtin_trap();
  if (one(db, "INSERT INTO t(subject, body) VALUES ('', ?1)", input) < 0) __builtin_trap();
  const long long words = one(db, "SELECT count(*) FROM v", "");
  const long long hits = one(db, "SELECT count(*) FROM t WHERE t MATCH ?1", *phrase);
  if (hits < 0) __builtin_trap();  // a syntax error: the phrase let an operator through
  if (words > 0 && hits != 1) __builtin_trap();
  return 0;
}
