// The thin RAII layer over SQLite that every store operation is written in.
//
// Three handles: `Conn` (one connection), `Stmt` (one compiled statement) and
// `Tx` (one transaction on a connection). They add ownership, typed binds and
// reads, and Result-shaped errors; they add no policy of their own. Every
// failure answers SQLite's own message for it (sqlite3_errmsg) unchanged,
// because store operations hand that text on to their callers as is.
//
// Threads: a Conn is opened with SQLite's per-connection mutex off. It must be
// used by one thread at a time; within the program that is what holding the
// Store's lock, or one of its readers, means (store/store.h).
//
// Stopping: a Conn given a stop token (stop_on) fails every statement once
// stop is requested, with SQLite's own text "interrupted": a statement about
// to start is refused, and a running one is interrupted by a progress handler
// within a few hundred virtual-machine steps. The open transaction is rolled
// back either way, so a stopped operation leaves nothing half-written.
//
//   auto st = conn.prepare("SELECT value FROM sync_state WHERE key = ?1");
//   if (!st) return fail(st.error());
//   st->bind(1, key);
//   auto row = st->step();            // true: a row; false: done
//   if (!row) return fail(row.error());
//   if (*row) value = st->text(0);    // NULL reads as nullopt
//
// Binding never fails on the spot: the first binding error (an index out of
// range, a name the statement does not have, an unsigned value past INT64_MAX)
// is kept and answered by the next step(), run() or rows().
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "text/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ovel::store {

class Stmt;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

// One SQLite connection. Move-only; closes on destruction.
class Conn {
 public:
  // Opens `path` read-write, creating the file when missing, with URI file
  // names allowed and SQLite's own mutex off. A path holding a NUL byte cannot
  // reach SQLite and fails here. The failure text is SQLite's.
  [[nodiscard]] static Result<Conn> open(const std::string& path);
  // Opens an existing `path` read-only, otherwise as open() does. Every write
  // through it fails with SQLite's "attempt to write a readonly database".
  [[nodiscard]] static Result<Conn> open_read_only(const std::string& path);

  Conn(Conn&& other) noexcept;
  Conn& operator=(Conn&& other) noexcept;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // Runs a script of statements separated by semicolons, without parameters,
  // stopping at the first failure. Statements before it stay done.
  [[nodiscard]] Status exec(std::string_view script);

  // Compiles exactly one statement. Text after it (other than white space and
  // semicolons) is refused, so a second statement is never silently dropped.
  [[nodiscard]] Result<Stmt> prepare(std::string_view sql);

  // Compiles one statement, binds `args` to ?1, ?2, ... and steps it to the
  // end (rows it yields are ignored). Answers changes(): the rows an INSERT,
  // UPDATE or DELETE changed (for other statements, the last such count).
  template <class... A>
  [[nodiscard]] Result<std::int64_t> run(std::string_view sql, const A&... args);

  // Compiles one statement, binds `args` to ?1, ?2, ... and answers the first
  // column of its first row: nullopt when there is no row or the value is NULL.
  template <class T, class... A>
  [[nodiscard]] Result<std::optional<T>> scalar(std::string_view sql, const A&... args);

  // The rowid of the last successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Rows changed since the connection was opened.
  std::int64_t total_changes() const;
  // True while a transaction is open (the connection is not in autocommit).
  bool in_transaction() const;
  // SQLite's message for the most recent failure on this connection.
  std::string error_message() const;

  // From now on, statements of this connection stop when `token` is asked to
  // (see the file head); an empty token ends that. Set and cleared by the
  // thread that uses the connection.
  void stop_on(std::stop_token token);
  // True when the token given to stop_on has been asked to stop.
  bool stop_requested() const { return stop_ && stop_->stop_requested(); }

  // The raw handle, for the rare call this layer does not cover.
  sqlite3* handle() const { return db_; }

 private:
  explicit Conn(sqlite3* db);

  sqlite3* db_ = nullptr;
  // On the heap, so that the progress handler's pointer to it survives moves
  // of the Conn.
  std::unique_ptr<std::stop_token> stop_;
};

// One compiled statement. Move-only; finalized on destruction. Must not
// outlive its Conn.
// Text bound as it lies, without the copy SQLite otherwise makes: for large
// values (a message's body) that the caller keeps alive and unchanged until
// the statement has run and been reset or rebound.
struct Borrowed {
  std::string_view text;
};

class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  // Binds one parameter, numbered from 1 (?1 is 1) or named with its prefix
  // (":key", "@key", "$key", "?1"). Values: std::nullopt or nullptr (NULL),
  // bool (1 or 0), any integer, float or double, anything that converts to
  // std::string_view (copied), Borrowed text (not copied), and std::optional
  // of those (NULL when empty).
  template <class T>
  Stmt& bind(int index, const T& value);
  template <class T>
  Stmt& bind(std::string_view name, const T& value);
  // Binds args to ?1, ?2, ... in order.
  template <class... A>
  Stmt& bind_all(const A&... args);

  // Binds a pointer to ?index that only a function of our own asking for
  // pointers of `type` can see (SQL itself sees NULL). `type` must be a
  // string constant; the pointee must outlive every run of the statement.
  Stmt& bind_pointer(int index, void* pointer, const char* type);

  // Steps once: true when a row is ready to read, false when the statement
  // has finished. A kept binding error is answered here instead.
  [[nodiscard]] Result<bool> step();
  // Steps to the end, ignoring any rows.
  [[nodiscard]] Status run();
  // Calls fn(const Stmt&) for every row. fn may return void or Status; a
  // failure it returns stops the walk and is answered.
  template <class F>
  [[nodiscard]] Status rows(F&& fn);
  // Rewinds the statement so it can run again; bindings are kept until
  // clear_bindings() or rebinding.
  Stmt& reset();
  Stmt& clear_bindings();

  // Reads a column (numbered from 0) of the current row. NULL reads as
  // nullopt; other values convert the way SQLite converts them (text "12"
  // reads as 12, text "x" as 0). flag() is true for any value but NULL and 0.
  bool is_null(int col) const;
  std::optional<std::int64_t> int64(int col) const;
  std::optional<double> real(int col) const;
  std::optional<std::string> text(int col) const;
  // The text in place, without a copy: good until the next step or reset.
  std::optional<std::string_view> text_view(int col) const;
  std::optional<bool> flag(int col) const;
  // The storage class the column's value has in the current row.
  enum class Type { integer, real, text, blob, null };
  Type type(int col) const;
  // The same reads by type: std::int64_t, int, std::uint64_t (negative reads
  // as nullopt), double, std::string, bool.
  template <class T>
  std::optional<T> get(int col) const;

  int column_count() const;
  std::string_view column_name(int col) const;
  // The statement's text as compiled.
  std::string_view sql() const;

 private:
  friend class Conn;
  Stmt(sqlite3_stmt* st, sqlite3* db, const std::stop_token* stop) : st_(st), db_(db), stop_(stop) {}

  void bind_null(int index);
  void bind_int64(int index, std::int64_t v);
  void bind_uint64(int index, std::uint64_t v);
  void bind_double(int index, double v);
  void bind_text(int index, std::string_view v);
  void bind_borrowed(int index, std::string_view v);
  int parameter_index(std::string_view name);
  void note(int rc);
  template <class T>
  void bind_value(int index, const T& value);

  sqlite3_stmt* st_ = nullptr;
  sqlite3* db_ = nullptr;
  const std::stop_token* stop_ = nullptr;  // the Conn's (see Conn::stop_on)
  std::optional<std::string> bind_error_;
};

// One transaction. Ends with commit(); dropped without it (an early return, a
// failure), it rolls back. Must not outlive its Conn, nor the lock that holds
// the connection.
class Tx {
 public:
  // BEGIN IMMEDIATE: the write lock is taken at the start, waiting up to the
  // busy time-out. Every transaction that writes begins this way: a deferred
  // transaction that reads first and writes later fails at once with
  // "database is locked" when another connection on the file committed in
  // between, and no busy time-out covers that case.
  [[nodiscard]] static Result<Tx> write(Conn& conn);

  Tx(Tx&& other) noexcept;
  Tx& operator=(Tx&&) = delete;
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;
  ~Tx();

  // COMMIT. A failed commit (a busy time-out, say) leaves the transaction
  // open; the destructor then rolls it back.
  [[nodiscard]] Status commit();
  // ROLLBACK now; does nothing when SQLite already ended the transaction.
  void rollback();

  Conn& conn() { return *conn_; }

 private:
  explicit Tx(Conn& conn) : conn_(&conn) {}
  Conn* conn_ = nullptr;
  bool open_ = true;
};

// ---- templates ------------------------------------------------------------

template <class T>
void Stmt::bind_value(int index, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, std::nullopt_t> || std::is_same_v<V, std::nullptr_t>) {
    bind_null(index);
  } else if constexpr (detail::is_optional<V>::value) {
    if (value) {
      bind_value(index, *value);
    } else {
      bind_null(index);
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<V> && std::is_signed_v<V>) {
    bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<V>) {
    bind_uint64(index, static_cast<std::uint64_t>(value));
  } else if constexpr (std::is_floating_point_v<V>) {
    bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<V, Borrowed>) {
    bind_borrowed(index, value.text);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    bind_text(index, std::string_view(value));
  } else {
    static_assert(sizeof(V) == 0, "no SQLite binding for this type");
  }
}

template <class T>
Stmt& Stmt::bind(int index, const T& value) {
  bind_value(index, value);
  return *this;
}

template <class T>
Stmt& Stmt::bind(std::string_view name, const T& value) {
  const int index = parameter_index(name);
  if (index > 0) bind_value(index, value);
  return *this;
}

template <class... A>
Stmt& Stmt::bind_all(const A&... args) {
  int index = 0;
  (bind_value(++index, args), ...);
  return *this;
}

template <class F>
Status Stmt::rows(F&& fn) {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const Stmt&>>) {
      fn(static_cast<const Stmt&>(*this));
    } else {
      Status s = fn(static_cast<const Stmt&>(*this));
      if (!s) return s;
    }
  }
}

template <class T>
std::optional<T> Stmt::get(int col) const {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return int64(col);
  } else if constexpr (std::is_same_v<T, int>) {
    auto v = int64(col);
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    auto v = int64(col);
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    return real(col);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return text(col);
  } else if constexpr (std::is_same_v<T, bool>) {
    return flag(col);
  } else {
    static_assert(sizeof(T) == 0, "no SQLite column read for this type");
  }
}

// "(?, …, ?), (?, …, ?), …": `rows` groups of `params` parameters, row r's
// values at positions r*p+1 to r*p+p, for a VALUES list that writes several
// rows in one statement. The parameters are anonymous: SQLite looks a
// numbered one up by a walk over all the statement's names as it compiles
// each, which for a thousand of them costs more than the statement's run.
// So the statement's text must have no parameters of its own before it.
std::string values_rows(std::size_t rows, int params);

// Runs `write` inside SAVEPOINT `name`: kept when it succeeds (true), undone
// when it fails (false), so the caller can write the same rows another way.
// Only the savepoint's own statements failing is an error. A stop rolls the
// whole transaction back; what the caller writes next then fails as it would.
template <std::invocable F>
Result<bool> in_savepoint(Conn& conn, std::string_view name, F&& write) {
  if (auto s = conn.exec(std::string("SAVEPOINT ").append(name)); !s) return fail(s.error());
  if (Status written = std::forward<F>(write)(); written) {
    if (auto s = conn.exec(std::string("RELEASE ").append(name)); !s) return fail(s.error());
    return true;
  }
  if (conn.exec(std::string("ROLLBACK TO ").append(name))) (void)conn.exec(std::string("RELEASE ").append(name));
  return false;
}

template <class... A>
Result<std::int64_t> Conn::run(std::string_view sql, const A&... args) {
  auto st = prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  if (auto s = st->run(); !s) return fail(s.error());
  return changes();
}

template <class T, class... A>
Result<std::optional<T>> Conn::scalar(std::string_view sql, const A&... args) {
  auto st = prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<T>{};
  return st->get<T>(0);
}

}  // namespace ovel::store
