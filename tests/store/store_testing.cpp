// Helpers for the store's tests (see store_testing.h).
#include "store_testing.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace ovel::store::testing {
namespace {

// Turns SQLite answers into plain strings, sets and maps, so that a test can compare two databases
// with one equality check. The schema and row dumps start from table_names: schema_lines describes
// each table it returns, and table_columns pairs each with its columns, in the shape that rows
// takes to choose what to read. Most failures become std::runtime_error, so a test stops where its
// SQL went wrong. fts_integrity and every_column instead hand back SQLite's text as their result.
// No state is kept between calls; what persists lives in the database behind the connection.
bool is_fts_shadow(std::string_view name) {
  // The trailing underscore matters: messages_fts_data matches, while messages_fts itself does not
  // and stays in the dumps.
  return name.starts_with("messages_fts_") ;
}

// Makes each run of whitespace one space and drops it at both ends: "  a \n b " becomes "a b".
// Whitespace inside quoted SQL literals is squeezed too.
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A space is only noted here and written before the next visible character, so trailing
      // whitespace is never written; while out is empty nothing is noted, which drops leading
      // whitespace.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

Stmt must_prepare(Conn& conn, std::string_view sql) {
  auto st = conn.prepare(sql);
  if (!st) throw std::runtime_error(fmt::format("{}: {}", sql, st.error()));
  return std::move(*st);
}

// Bind the statement's parameters before calling this. The exception carries the error text alone,
// without the SQL that must_prepare puts in front.
template <class F>
void each_row(Stmt& st, F&& fn) {
  if (auto s = st.rows(fn); !s) throw std::runtime_error(s.error());
}

}  // namespace

Conn raw(const std::filesystem::path& path) {
  auto conn = Conn::open(path.string());
  if (!conn) throw std::runtime_error(conn.error());
  // Lets this connection wait for a lock held by another one, such as the Store's, instead of
  // failing at once as busy.
  exec(*conn, "PRAGMA busy_timeout = 5000");
  return std::move(*conn);
}

void exec(Conn& conn, std::string_view sql) {
  if (auto s = conn.exec(sql); !s) throw std::runtime_error(fmt::format("{}: {}", sql, s.error()));
}

void exec(Store& store, std::string_view sql) {
  with_conn(store, [&](Conn& conn) { exec(conn, sql); });
}

// A new key gets the fixed stamp. For a key already there only value is replaced, and updated_at
// keeps what it had.
void set_state(Conn& conn, std::string_view key, std::string_view value) {
  run(conn,
      "INSERT INTO sync_state (key, value, updated_at) VALUES (?1, ?2, '2026-03-01T09:00:00.000Z') "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      key, value);
}

std::int64_t integer(Conn& conn, std::string_view sql) {
  auto v = conn.scalar<std::int64_t>(sql);
  if (!v) throw std::runtime_error(fmt::format("{}: {}", sql, v.error()));
  return v->value_or(0);
}

std::string text(Conn& conn, std::string_view sql) {
  Stmt st = must_prepare(conn, sql);
  auto row = st.step();
  if (!row) throw std::runtime_error(fmt::format("{}: {}", sql, row.error()));
  // Checked before column 0 is read, since without a row there is no column to read. Only the
  // first row is stepped to; later ones are ignored.
  if (!*row) return "<none>";
  return st.text(0).value_or("<null>");
}

std::string fixture(std::string_view name) {
  const auto path = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures" / name;
  // Binary mode keeps the bytes as committed, with no translation of line ends on platforms that
  // do it.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void load_fixture(const std::filesystem::path& path, std::string_view name) {
  std::filesystem::create_directories(path.parent_path());
  Conn conn = raw(path);
  // The whole script runs in one transaction, so a fixture must not hold a BEGIN or COMMIT of its
  // own: SQLite refuses a nested BEGIN, and an early COMMIT would leave the last one here with
  // nothing to commit.
  exec(conn, "BEGIN");
  exec(conn, fixture(name));
  exec(conn, "COMMIT");
}

std::set<std::string> table_names(Conn& conn) {
  std::set<std::string> names;
  // In LIKE a bare underscore matches any character, hence the escape: only names that really
  // start with "sqlite_" are left out. Virtual tables also have type 'table', so messages_fts is
  // listed.
  Stmt st = must_prepare(conn,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  each_row(st, [&](const Stmt& r) {
    auto name = *r.text(0);
    if (!is_fts_shadow(name)) names.insert(name);
  });
  return names;
}

std::vector<std::string> column_names(Conn& conn, std::string_view table) {
  std::vector<std::string> names;
  Stmt st = must_prepare(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
  st.bind(1, table);
  each_row(st, [&](const Stmt& r) { names.push_back(*r.text(0)); });
  return names;
}

std::vector<std::string> schema_lines(Conn& conn, bool column_order) {
  std::vector<std::string> lines;
  for (const auto& table : table_names(conn)) {
    const std::string sql = text(conn, fmt::format("SELECT sql FROM sqlite_master WHERE name = '{}'", table));
    std::vector<std::string> cols;
    Stmt st = must_prepare(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid");
    st.bind(1, table);
    each_row(st, [&](const Stmt& r) {
      std::string col = *r.text(0);
      if (auto type = r.text(1); type && !type->empty()) col += " " + *type;
      if (*r.int64(2)) col += " NOT NULL";
      if (auto d = r.text(3)) col += " DEFAULT " + *d;
      // pk is 0 outside the primary key and otherwise the column's place in it from 1, so a
      // two-column key shows PK1 and PK2 and its order survives the sort below.
      if (*r.int64(4)) col += fmt::format(" PK{}", *r.int64(4));
      cols.push_back(col);
    });
    if (!column_order) std::sort(cols.begin(), cols.end());
    const bool virt = sql.starts_with("CREATE VIRTUAL TABLE");
    lines.push_back(fmt::format("table {}{}: {}", table, virt ? " (virtual)" : "", fmt::join(cols, ", ")));
  }
  // The join is there for the unique flag, which sqlite_master does not hold as a column.
  Stmt idx = must_prepare(conn,
                          "SELECT m.name, m.tbl_name, m.sql, l.\"unique\" FROM sqlite_master m "
                          "JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name "
                          "WHERE m.type = 'index'");
  each_row(idx, [&](const Stmt& r) {
    const std::string name = *r.text(0), table = *r.text(1);
    if (is_fts_shadow(table)) return;
    std::vector<std::string> keys;
    // index_xinfo also lists the columns SQLite appends to reach the row; key = 1 keeps just those
    // the index is declared on.
    Stmt info = must_prepare(conn, "SELECT name, \"desc\", cid FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    info.bind(1, name);
    each_row(info, [&](const Stmt& k) {
      // Both the rowid and an expression have a NULL name; cid tells them apart, -1 being the
      // rowid. An index on (lower(name), at DESC) gives "<expr>, at DESC".
      std::string key = k.text(0).value_or(*k.int64(2) == -1 ? "rowid" : "<expr>");
      if (*k.int64(1)) key += " DESC";
      keys.push_back(key);
    });
    std::string line = fmt::format("index {} ON {}{} ({})", name, table, *r.int64(3) ? " UNIQUE" : "",
                                   fmt::join(keys, ", "));
    // sql is NULL for indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints, so those
    // lines end at the key list.
    if (auto sql = r.text(2)) {
      const std::string flat = collapse(*sql);
      if (auto at = flat.rfind(" WHERE "); at != std::string::npos) line += flat.substr(at);
    }
    lines.push_back(line);
  });
  // Triggers are listed by name and table alone, so a changed trigger body does not show in the
  // dump.
  Stmt trig = must_prepare(conn, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger'");
  each_row(trig, [&](const Stmt& r) { lines.push_back(fmt::format("trigger {} ON {}", *r.text(0), *r.text(1))); });
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string schema_text(Conn& conn) {
  std::string out;
  for (const auto& line : schema_lines(conn)) out += line + "\n";
  return out;
}

Columns table_columns(Conn& conn) {
  Columns out;
  for (const auto& table : table_names(conn)) {
    if (table == "messages_fts") continue;
    out[table] = column_names(conn, table);
  }
  return out;
}

// quote() keeps types apart and turns NULL into the word NULL, so one NULL cannot blank the joined
// text: 1, NULL and 'a' give "1|NULL|'a'". At least one column per table must survive skip, or the
// SELECT has nothing to select and throws.
Rows rows(Conn& conn, const Columns& columns, const std::set<std::string>& skip) {
  Rows out;
  for (const auto& [table, cols] : columns) {
    std::vector<std::string> picked;
    for (const auto& c : cols) {
      if (!skip.contains(table + "." + c)) picked.push_back(fmt::format("quote(\"{}\")", c));
    }
    // Made before reading, so an empty table still has its key, with an empty multiset.
    auto& set = out[table];
    Stmt st = must_prepare(conn, fmt::format("SELECT {} FROM \"{}\"", fmt::join(picked, " || '|' || "), table));
    each_row(st, [&](const Stmt& r) { set.insert(r.text(0).value_or("<null>")); });
  }
  return out;
}

std::string fts_integrity(Conn& conn) {
  // FTS5 takes commands as inserts into the column named after the table; this one stores no row.
  auto s = conn.exec("INSERT INTO messages_fts(messages_fts, rank) VALUES('integrity-check', 1)");
  return s ? std::string() : s.error();
}

std::string fts_blocks(Conn& conn) {
  // hex() makes the binary blocks printable. With no blocks group_concat is NULL, which makes the
  // whole text NULL, and the answer is "<null>".
  return text(conn, "SELECT COUNT(*) || ':' || group_concat(rowid || '=' || hex(block), ',') FROM messages_fts_data");
}

// A failing select gives its error text as the result instead of throwing, and rows already
// gathered are dropped.
std::string every_column(Conn& conn, std::string_view select) {
  std::string rows;
  auto st = conn.prepare(select);
  if (!st) return st.error();
  auto walked = st->rows([&](const Stmt& r) {
    for (int col = 0; col < r.column_count(); ++col)
      rows += fmt::format("{}={} ", r.column_name(col), r.text(col).value_or("NULL"));
    rows += "\n";
  });
  if (!walked) return walked.error();
  return rows;
}

}  // namespace ovel::store::testing
