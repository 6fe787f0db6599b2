// The RAII handles of sqlite.h. Everything here is a direct call into the
// SQLite C interface; the only judgement made is which text a failure carries,
// and that is always sqlite3_errmsg of the connection right after the call
// that failed, save for the few misuses SQLite has no text for.
#include "store/sqlite.h"

#include <cassert>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

namespace ovel::store {

namespace {

// The progress handler runs this often (in virtual-machine steps). A step is
// a few nanoseconds to a microsecond, so a stop lands well within a
// millisecond while the check itself, one atomic load, costs nothing visible.
constexpr int kStepsBetweenStopChecks = 200;

int stop_requested_handler(void* token) {
  return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

// The refusal of a statement once stop is requested, as SQLite words an
// interrupt; the open transaction is rolled back first, as SQLite itself does
// when it interrupts a write. nullopt while work may go on.
std::optional<std::string> refused(sqlite3* db, const std::stop_token* stop) {
  if (!stop || !stop->stop_requested()) return std::nullopt;
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return std::string(sqlite3_errstr(SQLITE_INTERRUPT));
}

// SQLite's memory statistics take one process-wide mutex around every
// allocation of every connection, so the writer and the readers working at
// once (a pass and the page's reads after it) queue on it, each wait a
// futex sleep and wake-up; nothing here reads the statistics. Switched off
// once, before the first connection: SQLite refuses the setting once it has
// started (the statistics then stay on, and nothing else changes).
void configure_once() {
  static const bool configured = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
  (void)configured;
}

Result<sqlite3*> open_handle(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {
    return fail("the path holds a NUL byte and cannot be opened");
  }
  configure_once();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  // Report the precise code (SQLITE_BUSY_SNAPSHOT and the like) to anyone who
  // asks the handle; messages are unaffected.
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

// ---- Conn -----------------------------------------------------------------

Result<Conn> Conn::open(const std::string& path) {
  auto db = open_handle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(db.error());
  return Conn(*db);
}

Result<Conn> Conn::open_read_only(const std::string& path) {
  auto db = open_handle(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail(db.error());
  return Conn(*db);
}

Conn::Conn(sqlite3* db) : db_(db), stop_(std::make_unique<std::stop_token>()) {}

Conn::Conn(Conn&& other) noexcept : db_(std::exchange(other.db_, nullptr)), stop_(std::move(other.stop_)) {}

Conn& Conn::operator=(Conn&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    stop_ = std::move(other.stop_);
  }
  return *this;
}

void Conn::stop_on(std::stop_token token) {
  assert(db_);
  *stop_ = std::move(token);
  if (stop_->stop_possible()) {
    sqlite3_progress_handler(db_, kStepsBetweenStopChecks, &stop_requested_handler, stop_.get());
  } else {
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  }
}

Conn::~Conn() {
  // close_v2 defers the close until the last statement is finalized, so a
  // Stmt destroyed after its Conn (a misuse) still cannot crash the process.
  if (db_) sqlite3_close_v2(db_);
}

Status Conn::exec(std::string_view script) {
  assert(db_);
  if (auto refusal = refused(db_, stop_.get())) return fail(std::move(*refusal));
  const std::string text(script);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

Result<Stmt> Conn::prepare(std::string_view sql) {
  assert(db_);
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &st, &tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(st);
    return fail(sqlite3_errmsg(db_));
  }
  if (!st) return fail(fmt::format("no statement in \"{}\"", sql));
  const std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
  if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
    sqlite3_finalize(st);
    return fail(fmt::format("more than one statement in \"{}\"", sql));
  }
  return Stmt(st, db_, stop_.get());
}

std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }
std::int64_t Conn::total_changes() const { return sqlite3_total_changes64(db_); }
bool Conn::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::string Conn::error_message() const { return sqlite3_errmsg(db_); }

// ---- Stmt -----------------------------------------------------------------

Stmt::Stmt(Stmt&& other) noexcept
    : st_(std::exchange(other.st_, nullptr)),
      db_(other.db_),
      stop_(other.stop_),
      bind_error_(std::move(other.bind_error_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (st_) sqlite3_finalize(st_);
    st_ = std::exchange(other.st_, nullptr);
    db_ = other.db_;
    stop_ = other.stop_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

void Stmt::note(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = sqlite3_errmsg(db_);
}

void Stmt::bind_null(int index) { note(sqlite3_bind_null(st_, index)); }
void Stmt::bind_int64(int index, std::int64_t v) { note(sqlite3_bind_int64(st_, index, v)); }
void Stmt::bind_double(int index, double v) { note(sqlite3_bind_double(st_, index, v)); }

std::string values_rows(std::size_t rows, int params) {
  std::string sql;
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (int c = 1; c <= params; ++c) sql += c > 1 ? ", ?" : "?";
    sql += ')';
  }
  return sql;
}

Stmt& Stmt::bind_pointer(int index, void* pointer, const char* type) {
  note(sqlite3_bind_pointer(st_, index, pointer, type, nullptr));
  return *this;
}

void Stmt::bind_uint64(int index, std::uint64_t v) {
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    if (!bind_error_) bind_error_ = fmt::format("integer {} does not fit in a 64-bit signed column", v);
    return;
  }
  bind_int64(index, static_cast<std::int64_t>(v));
}

void Stmt::bind_text(int index, std::string_view v) {
  // SQLITE_TRANSIENT: SQLite copies, so the caller's buffer may go away. A
  // null data pointer (an empty string_view) would bind NULL, not "".
  const char* data = v.data() ? v.data() : "";
  note(sqlite3_bind_text64(st_, index, data, v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Stmt::bind_borrowed(int index, std::string_view v) {
  const char* data = v.data() ? v.data() : "";
  note(sqlite3_bind_text64(st_, index, data, v.size(), SQLITE_STATIC, SQLITE_UTF8));
}

int Stmt::parameter_index(std::string_view name) {
  const std::string key(name);
  const int index = sqlite3_bind_parameter_index(st_, key.c_str());
  if (index == 0 && !bind_error_) bind_error_ = fmt::format("no parameter named {} in \"{}\"", name, sql());
  return index;
}

Result<bool> Stmt::step() {
  if (bind_error_) return fail(*bind_error_);
  if (auto refusal = refused(db_, stop_)) {
    sqlite3_reset(st_);
    return fail(std::move(*refusal));
  }
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  std::string message = sqlite3_errmsg(db_);
  // Leave the statement ready for another attempt; the error stays reported.
  sqlite3_reset(st_);
  return fail(std::move(message));
}

Status Stmt::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

Stmt& Stmt::reset() {
  sqlite3_reset(st_);
  return *this;
}

Stmt& Stmt::clear_bindings() {
  sqlite3_clear_bindings(st_);
  bind_error_.reset();
  return *this;
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

Stmt::Type Stmt::type(int col) const {
  switch (sqlite3_column_type(st_, col)) {
    case SQLITE_INTEGER: return Type::integer;
    case SQLITE_FLOAT: return Type::real;
    case SQLITE_TEXT: return Type::text;
    case SQLITE_BLOB: return Type::blob;
    default: return Type::null;
  }
}

std::optional<std::int64_t> Stmt::int64(int col) const {
  if (is_null(col)) return std::nullopt;
  return sqlite3_column_int64(st_, col);
}

std::optional<double> Stmt::real(int col) const {
  if (is_null(col)) return std::nullopt;
  return sqlite3_column_double(st_, col);
}

std::optional<std::string> Stmt::text(int col) const {
  if (is_null(col)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

std::optional<std::string_view> Stmt::text_view(int col) const {
  if (is_null(col)) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
  const int n = sqlite3_column_bytes(st_, col);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

std::optional<bool> Stmt::flag(int col) const {
  auto v = int64(col);
  if (!v) return std::nullopt;
  return *v != 0;
}

int Stmt::column_count() const { return sqlite3_column_count(st_); }

std::string_view Stmt::column_name(int col) const {
  const char* name = sqlite3_column_name(st_, col);
  return name ? std::string_view(name) : std::string_view();
}

std::string_view Stmt::sql() const {
  const char* text = sqlite3_sql(st_);
  return text ? std::string_view(text) : std::string_view();
}

// ---- Tx -------------------------------------------------------------------

Result<Tx> Tx::write(Conn& conn) {
  if (auto s = conn.exec("BEGIN IMMEDIATE"); !s) return fail(s.error());
  return Tx(conn);
}

Tx::Tx(Tx&& other) noexcept : conn_(other.conn_), open_(std::exchange(other.open_, false)) {}

Tx::~Tx() { rollback(); }

Status Tx::commit() {
  if (!open_) return fail("the transaction has already ended");
  if (auto s = conn_->exec("COMMIT"); !s) return s;
  open_ = false;
  return {};
}

void Tx::rollback() {
  if (!open_) return;
  open_ = false;
  // Some failures (a full disk, an interrupt) make SQLite roll back by
  // itself; a second ROLLBACK would only fail.
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
}

}  // namespace ovel::store
