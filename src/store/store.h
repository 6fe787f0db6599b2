// The local index: one SQLite database file behind one lock.
//
// A `Store` owns one connection to the index file, the lock that serialises
// every use of it, the path it was opened at, and two counters of how long
// callers waited for the lock. Nothing else lives here: every store operation
// is a free function in its domain header (store/settings.h,
// store/assistant/facts.h, store/mail/..., store/ledger/...), written either
// over the Store (it takes the lock itself) or over the `Conn&` of a lock the
// caller already holds. The lock is not re-entrant: an operation that holds it
// must call only the Conn& forms, never another Store& operation.
//
//   Status sync_set(Store& store, std::string_view key, std::string_view value) {
//     auto guard = store.lock();
//     if (!guard) return fail(guard.error());
//     return write_state(guard->conn(), key, value, now_iso());
//   }
//
// Several Stores may be open on one file (the main index, the debug log's, the
// provider settings'); each has its own connection, lock and counters, and
// they meet only in SQLite's file locking (WAL: readers never block the
// writer, writers wait up to the 5 s busy time-out for each other).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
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

class Store {
 public:
  class Guard;

  // Opens the index at `path`, creating its folder and file when missing:
  // pragmas (WAL, synchronous NORMAL, foreign keys, a 5 s busy time-out, a
  // 64 MiB journal limit, secure delete), the migration to kSchemaVersion,
  // the one-time route repair, and expiry of debug calls older than a day and
  // facts older than 30 days. Fails with the sentence of the first step that
  // failed; a folder or file created on the way stays.
  [[nodiscard]] static Result<Store> open(const std::filesystem::path& path);

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  ~Store();

  // Exclusive use of the connection until the guard is dropped. Waits as long
  // as it takes; a wait of 50 ms or more is counted in waits(). Fails with
  // "index lock poisoned" once an exception has escaped while a guard was
  // held: a half-done operation may have left the connection mid-transaction,
  // so the Store refuses all further work until the process ends. The lock is
  // not re-entrant: taking it on a thread that holds it throws
  // std::logic_error (a programming error, which then poisons the Store as it
  // unwinds past the outer guard) instead of deadlocking.
  [[nodiscard]] Result<Guard> lock();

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
  Guard(std::unique_lock<std::mutex> lock, Shared& shared);

  std::unique_lock<std::mutex> lock_;
  Shared* shared_;
  int exceptions_at_entry_;
};

// The current instant (rt::clock()) as the store stamps its rows:
// "2026-03-01T09:15:02.123Z".
std::string now_iso();

}  // namespace ovel::store
