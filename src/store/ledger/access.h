// How the ledger's operations reach the index: which connection a read takes,
// that every write runs under the writer's lock, and the two shapes of read
// (at most one row, every row) that nearly all of them share.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/mail/row.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store::ledger_access {

// Runs fn(Conn&) under the writer's lock and answers what it answers (a
// Result or Status); a lock that cannot be taken answers its sentence.
template <class F>
auto writer(Store& store, F&& fn) -> decltype(fn(std::declval<Conn&>())) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return std::forward<F>(fn)(guard->conn());
}

// Runs fn(Conn&) on a reader connection, in one read transaction: for a read
// that writes nothing. It never waits for the writer, and its statements see
// one committed state.
template <class F>
auto reader(Store& store, F&& fn) -> decltype(fn(std::declval<Conn&>())) {
  auto held = store.read();
  if (!held) return fail(held.error());
  return std::forward<F>(fn)(held->conn());
}

// Runs fn(Conn&) in one BEGIN IMMEDIATE transaction under the writer's lock
// and commits when it succeeds; a failure rolls everything back.
template <class F>
auto transaction(Store& store, F&& fn) -> decltype(fn(std::declval<Conn&>())) {
  return writer(store, [&](Conn& conn) -> decltype(fn(conn)) {
    auto tx = Tx::write(conn);
    if (!tx) return fail(tx.error());
    auto out = std::forward<F>(fn)(conn);
    if (!out) return out;
    if (auto s = tx->commit(); !s) return fail(s.error());
    return out;
  });
}

// Reads each (column, field) of the current row as required text: a NULL
// fails, naming the column, and the fields after it are left alone.
inline Status required_texts(const Stmt& row, std::initializer_list<std::pair<int, std::string*>> fields) {
  for (const auto& [col, field] : fields) {
    auto value = row::required_text(row, col);
    if (!value) return fail(value.error());
    *field = std::move(*value);
  }
  return {};
}

// The record type a row reader `Result<T> read(const Stmt&)` answers.
template <class R>
using Read = typename std::invoke_result_t<R&, const Stmt&>::value_type;

// Runs `sql` with `args` bound to ?1, ?2, ... and reads its first row with
// `read`; none when there is no row. A failed read is answered.
template <class R, class... A>
Result<std::optional<Read<R>>> first_row(Conn& conn, std::string_view sql, R&& read, const A&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<Read<R>>{};
  auto value = read(static_cast<const Stmt&>(*st));
  if (!value) return fail(value.error());
  return std::optional<Read<R>>(std::move(*value));
}

// Every row as a T, in the statement's order; the first failed read fails
// the whole read. A reader that answers Result<std::optional<T>> skips the
// rows it answers none for.
template <class T, class R, class... A>
Result<std::vector<T>> all_rows(Conn& conn, std::string_view sql, R&& read, const A&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  std::vector<T> out;
  auto walked = st->rows([&](const Stmt& row) -> Status {
    auto value = read(row);
    if (!value) return fail(value.error());
    if constexpr (detail::is_optional<Read<R>>::value) {
      if (*value) out.push_back(std::move(**value));
    } else {
      out.push_back(std::move(*value));
    }
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace ovel::store::ledger_access
