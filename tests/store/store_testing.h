// Helpers for the store's tests: raw connections to an index file, SQL that
// must succeed, the Store's own connection, the committed fixtures of earlier
// schema versions, and a readable dump of a database's schema and rows to
// compare two databases by. The rows of the index tables are in index_rows.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/sqlite.h"
#include "store/store.h"

namespace ovel::store::testing {

// A connection of the test's own to `path`, with a 5 s busy time-out, that
// throws (failing the test) when it cannot open.
Conn raw(const std::filesystem::path& path);

// Runs SQL that must succeed; throws with SQLite's text otherwise.
void exec(Conn& conn, std::string_view sql);
// Runs one statement with `args` bound to ?1, ?2, ...; throws with the
// statement and SQLite's text when it fails.
template <class... A>
void run(Conn& conn, std::string_view sql, const A&... args) {
  if (auto n = conn.run(sql, args...); !n) throw std::runtime_error(std::string(sql) + ": " + n.error());
}
// Runs fn(Conn&) on the Store's own connection, holding its lock: for what
// lives on that connection only (TEMP triggers, hooks) and for the reads that
// take a held connection.
template <class F>
auto with_conn(Store& store, F&& fn) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  return std::forward<F>(fn)(guard->conn());
}
// Runs SQL that must succeed on the Store's own connection.
void exec(Store& store, std::string_view sql);
// Sets `key` in sync_state to `value` with plain SQL, stamped
// 2026-03-01T09:00:00.000Z.
void set_state(Conn& conn, std::string_view key, std::string_view value);
// The first column of the first row as an integer (0 when there is no row).
std::int64_t integer(Conn& conn, std::string_view sql);
// The first column of the first row as text ("<null>" for NULL, "<none>" for no row).
std::string text(Conn& conn, std::string_view sql);

// tests/store/fixtures/<name>, read whole.
std::string fixture(std::string_view name);
// Writes the fixture's SQL into a new database at `path`.
void load_fixture(const std::filesystem::path& path, std::string_view name);

// One line per table (with its columns), index and trigger, sorted; FTS
// shadow tables and SQLite's own objects left out. With `column_order`
// false the columns of each table are sorted too, for comparing a migrated
// database with a new one (columns added by ALTER come last there).
std::vector<std::string> schema_lines(Conn& conn, bool column_order = true);
std::string schema_text(Conn& conn);

// The names of the user tables (FTS shadow tables and SQLite's own aside).
std::set<std::string> table_names(Conn& conn);
// The columns of a table, in order.
std::vector<std::string> column_names(Conn& conn, std::string_view table);

// The columns of every user table (messages_fts and its shadow tables and
// SQLite's own aside), in order.
using Columns = std::map<std::string, std::vector<std::string>>;
Columns table_columns(Conn& conn);

// The rows of the tables in `columns`, each rendered as SQLite's quote() of
// the listed columns, keyed by table. Lists the rows of an upgraded database
// on the columns it had before, so that the two compare. `skip` names
// "table.column"s to leave out: the columns a repair is allowed to change.
using Rows = std::map<std::string, std::multiset<std::string>>;
Rows rows(Conn& conn, const Columns& columns, const std::set<std::string>& skip = {});

// Runs FTS5's integrity check of messages_fts against its content table
// (the form with rank 1; without it the check does not compare with the
// content). Empty when it passes, SQLite's text otherwise.
std::string fts_integrity(Conn& conn);
// The full-text index's stored blocks (messages_fts_data), to show that a
// write left the index untouched: any entry it adds or removes changes them.
std::string fts_blocks(Conn& conn);

// Every column of every row `select` answers, "name=value " each (NULL for
// NULL), a row a line: for comparing two indexes written two ways.
std::string every_column(Conn& conn, std::string_view select);

}  // namespace ovel::store::testing
