// The local index: one SQLite database file, one writer connection behind
// one lock, and a few read-only connections beside it.
//
// A `Store` owns the writer connection and the lock that serialises every
// use of it, a small pool of reader connections on the same file, the path it
// was opened at, and two counters of how long callers waited for the lock.
// Nothing else lives here: every store operation is a free function in its
// domain header (store/settings.h, store/assistant/facts.h, store/mail/...,
// store/ledger/...), written either over the Store (it takes what it needs
// itself) or over the `Conn&` of a hold the caller already has.
//
// Which to take:
//   - a read that writes nothing takes a reader. Readers see the last
//     committed state (WAL), one snapshot for the whole hold; they never wait
//     for the writer, nor it for them, so a page read answers while a pass
//     holds the lock for seconds.
//   - a write, or a read whose answer decides a write, takes the lock, so
//     that nothing commits between the read and the write.
//   - a Conn& form reads through whatever connection it is given: called
//     under the lock it reads through the writer and sees the transaction's
//     own uncommitted writes.
//
//   Result<std::optional<std::string>> sync_get(Store& store, std::string_view key) {
//     auto reader = store.read();
//     if (!reader) return fail(reader.error());
//     return read_state(reader->conn(), key);
//   }
//
//   Status sync_set(Store& store, std::string_view key, std::string_view value) {
//     auto guard = store.lock();
//     if (!guard) return fail(guard.error());
//     return write_state(guard->conn(), key, value, now_iso());
//   }
//
// Work that must stop when its task is told to (a pass, a command the page
// abandoned) hands its stop token over. The wait then ends with "stopped" and
// takes nothing; once held, a stop interrupts the running statement and fails
// every later one with SQLite's "interrupted", and the open transaction rolls
// back, so the lock comes free at once and nothing is left half-written:
//
//   Result<ChainStats> reindex_chains(Store& store, std::stop_token stop) {
//     auto guard = store.lock(stop);
//     if (!guard) return fail(guard.error());   // "stopped", or poisoned
//     auto tx = Tx::write(guard->conn());
//     ...                                       // fails with "interrupted"
//     return tx->commit();
//   }
//
// Neither hold is re-entrant: an operation that holds the lock or a reader
// calls only Conn& forms, never another Store& operation (that throws
// std::logic_error rather than deadlocking or reading past its own writes).
//
// Several Stores may be open on one file (the main index, the debug log's, the
// provider settings'); each has its own connections, lock and counters, and
// they meet only in SQLite's file locking (WAL: readers never block the
// writer, writers wait up to the 5 s busy time-out for each other).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "store/sqlite.h"
#include "text/result.h"

namespace ovel::store {

// The schema version every successful open leaves in PRAGMA user_version.
inline constexpr int kSchemaVersion = 28;

// How often, and how long at most, callers waited for a Store's lock. Only
// waits of 50 ms or more are counted. Updated without the lock; emptied by
// record_fact (store/assistant/facts.h), which turns them into one fact.
class WaitCounters {
 public:
  static constexpr std::chrono::milliseconds kContended{50};

  // Counts a wait of `waited` when it is 50 ms or more, and raises the longest
  // wait to it (in whole milliseconds, rounded down) when it is longer.
  // Concurrent callers never lower the longest wait.
  void note(std::chrono::nanoseconds waited) noexcept;

  std::uint64_t count() const noexcept { return count_.load(); }
  std::uint64_t longest_ms() const noexcept { return longest_ms_.load(); }
  // Atomically read and reset to 0.
  std::uint64_t take_count() noexcept { return count_.exchange(0); }
  std::uint64_t take_longest_ms() noexcept { return longest_ms_.exchange(0); }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::atomic<std::uint64_t> longest_ms_{0};
};

// How a Store is opened.
struct OpenOptions {
  // Reader connections, opened as reads first need them. With 0 every read
  // takes the writer's lock instead (the way to measure what readers save).
  std::size_t readers = 4;
  // The log's length, in pages, at which a commit asks for a checkpoint. The
  // checkpoint runs on a thread and connection of the Store's own, so that
  // the writer goes on writing while the log is copied into the file.
  int checkpoint_pages = 16'384;
};

class Store {
 public:
  class Guard;
  class Reader;

  // Opens the index at `path`, creating its folder and file when missing:
  // pragmas (WAL, synchronous NORMAL, foreign keys, a 5 s busy time-out, a
  // 64 MiB journal limit, secure delete), the migration to kSchemaVersion,
  // the one-time route repair, and expiry of debug calls older than a day and
  // facts older than 30 days. Fails with the sentence of the first step that
  // failed; a folder or file created on the way stays.
  [[nodiscard]] static Result<Store> open(const std::filesystem::path& path, OpenOptions options = {});

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // Exclusive use of the writer connection until the guard is dropped. Waits
  // as long as it takes, or until `stop` is requested: then it answers
  // "stopped" and holds nothing. Callers get the lock in the order they
  // asked for it, so work split into short holds lets every waiter in
  // between them. While the guard lives, a stop of `stop`
  // interrupts the connection's statements (see the file head). A wait of
  // 50 ms or more that ends with the lock is counted in waits(). Fails with
  // "index lock poisoned" once an exception has escaped while a guard was
  // held: a half-done operation may have left the connection mid-transaction,
  // so the Store refuses all further work, reads included, until the process
  // ends. Taking it on a thread that holds it throws std::logic_error (a
  // programming error, which then poisons the Store as it unwinds past the
  // outer guard) instead of deadlocking.
  [[nodiscard]] Result<Guard> lock(std::stop_token stop = {});

  // One reader connection until the reader is dropped, inside one read
  // transaction. Waits only when every reader is in use (never for the
  // writer), or until `stop` is requested ("stopped"); a stop of `stop` while
  // it is held interrupts its statements. Fails as lock() does once the Store
  // is poisoned, or with SQLite's text when a reader cannot be opened. Taking
  // a reader on a thread that holds the lock or another reader of this Store
  // throws std::logic_error. With OpenOptions::readers 0 it holds the lock.
  [[nodiscard]] Result<Reader> read(std::stop_token stop = {});

  // For the index at rest: hands the pages its connections keep cached back
  // to the allocator, every idle reader's and then the writer's, whose lock
  // it takes (waiting as lock() does, or until `stop`). A reader in use keeps
  // its cache; the caches fill again as reads need them, at their sizes of
  // the open. Fails as lock() does, and then the readers' pages are given
  // back all the same.
  [[nodiscard]] Status release_memory(std::stop_token stop = {});

  // The path open() was given.
  const std::filesystem::path& path() const;
  WaitCounters& waits();
  const WaitCounters& waits() const;

 private:
  struct Shared;
  explicit Store(std::unique_ptr<Shared> shared);
  std::unique_ptr<Shared> s_;
};

// Holds a Store's lock. When it is destroyed by an exception unwinding past
// it (more exceptions in flight than when it was taken), it poisons the Store.
// It must be dropped on the thread that took it.
class Store::Guard {
 public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  Conn& conn();
  Conn& operator*() { return conn(); }
  Conn* operator->() { return &conn(); }

 private:
  friend class Store;
  explicit Guard(Shared& shared);

  Shared* shared_;
  int exceptions_at_entry_;
};

// Holds one reader connection of a Store, and the read transaction on it. It
// must be dropped on the thread that took it; dropping it ends the read
// transaction and hands the connection back for the next reader.
class Store::Reader {
 public:
  Reader(Reader&& other) noexcept;
  Reader& operator=(Reader&&) = delete;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  Conn& conn();
  Conn& operator*() { return conn(); }
  Conn* operator->() { return &conn(); }

 private:
  friend class Store;
  Reader(Shared& shared, std::unique_ptr<Conn> conn);
  explicit Reader(Guard guard);

  Shared* shared_ = nullptr;
  std::unique_ptr<Conn> conn_;  // a pooled reader; null when guard_ holds the lock
  std::optional<Guard> guard_;
};

// The current instant (rt::clock()) as the store stamps its rows:
// "2026-03-01T09:15:02.123Z".
std::string now_iso();

}  // namespace ovel::store
