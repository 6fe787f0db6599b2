// The Store handle: opening, the lock and the lock-wait counters (store.h).
#include "store/store.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/schema/migrate.h"
#include "store/sentences.h"
#include "text/time.h"

namespace ovel::store {

struct Store::Shared {
  Shared(Conn c, std::filesystem::path p) : conn(std::move(c)), path(std::move(p)) {}
  std::mutex mu;
  Conn conn;
  std::filesystem::path path;
  WaitCounters waits;
  std::atomic<bool> poisoned{false};
  // The thread holding the lock, so that taking it twice on one thread is a
  // loud programming error rather than a silent deadlock.
  std::atomic<std::thread::id> holder{};
};

void WaitCounters::note(std::chrono::nanoseconds waited) noexcept {
  if (waited < kContended) return;
  count_.fetch_add(1);
  const auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  std::uint64_t seen = longest_ms_.load();
  while (ms > seen && !longest_ms_.compare_exchange_weak(seen, ms)) {
  }
}

namespace {

// Steps 1 to 8 of opening: folder, connection, pragmas, migration. The
// pragmas belong to the connection and are set again at every open.
Result<Conn> connect(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail(fmt::format(fmt::runtime(sentence::kCannotCreate), folder.string(), ec.message()));
  }
  auto conn = Conn::open(path.string());
  if (!conn) return fail(fmt::format(fmt::runtime(sentence::kCannotOpen), conn.error()));

  auto mode = conn->scalar<std::string>("PRAGMA journal_mode = WAL");
  if (!mode) return fail(fmt::format(fmt::runtime(sentence::kCannotEnableWal), mode.error()));
  // SQLite answers the mode it kept rather than failing (an in-memory
  // database stays "memory"); the concurrency of the three connections on
  // the file depends on WAL, so anything else is a failure.
  if (!*mode || **mode != "wal") {
    return fail(fmt::format(fmt::runtime(sentence::kCannotEnableWal),
                            fmt::format("the journal mode stayed {}", mode->value_or("unknown"))));
  }
  // secure_delete: deleted mail and forgotten facts are overwritten in the
  // file rather than left in free pages; set explicitly so that it does not
  // depend on how the system's SQLite was compiled.
  // cache_size: the indexes of `messages` alone outgrow SQLite's default 2 MiB
  // page cache at a few thousand messages, and then every write and every
  // count re-reads pages from the file; 64 MiB (grown only as used) keeps the
  // working set of a large index in memory.
  for (std::string_view pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
                                  "PRAGMA busy_timeout = 5000", "PRAGMA journal_size_limit = 67108864",
                                  "PRAGMA secure_delete = ON", "PRAGMA cache_size = -65536"}) {
    if (auto s = conn->exec(pragma); !s) return fail(s.error());
  }
  if (auto s = migrate(*conn); !s) return fail(fmt::format(fmt::runtime(sentence::kCannotMigrate), s.error()));
  return conn;
}

}  // namespace

Result<Store> Store::open(const std::filesystem::path& path) {
  auto conn = connect(path);
  if (!conn) return fail(conn.error());
  Store store(std::make_unique<Shared>(std::move(*conn), path));
  if (auto s = free_seeded_routes(store); !s) return fail(s.error());
  if (auto n = expire_debug_calls(store, debug_call_cutoff()); !n) return fail(n.error());
  if (auto n = expire_facts(store, fact_cutoff()); !n) return fail(n.error());
  return store;
}

Store::Store(std::unique_ptr<Shared> shared) : s_(std::move(shared)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store::Guard> Store::lock() {
  if (s_->holder.load() == std::this_thread::get_id()) {
    throw std::logic_error("the index lock is not re-entrant: this thread already holds it");
  }
  const auto started = rt::clock().monotonic();
  std::unique_lock<std::mutex> held(s_->mu);
  if (s_->poisoned.load()) return fail(std::string(sentence::kLockPoisoned));
  s_->waits.note(rt::clock().monotonic() - started);
  s_->holder.store(std::this_thread::get_id());
  return Guard(std::move(held), *s_);
}

const std::filesystem::path& Store::path() const { return s_->path; }
WaitCounters& Store::waits() { return s_->waits; }
const WaitCounters& Store::waits() const { return s_->waits; }

Store::Guard::Guard(std::unique_lock<std::mutex> lock, Shared& shared)
    : lock_(std::move(lock)), shared_(&shared), exceptions_at_entry_(std::uncaught_exceptions()) {}

Store::Guard::Guard(Guard&& other) noexcept
    : lock_(std::move(other.lock_)), shared_(other.shared_), exceptions_at_entry_(other.exceptions_at_entry_) {}

Store::Guard::~Guard() {
  if (!lock_.owns_lock()) return;
  if (std::uncaught_exceptions() > exceptions_at_entry_) shared_->poisoned.store(true);
  shared_->holder.store(std::thread::id());
}

Conn& Store::Guard::conn() { return shared_->conn; }

std::string now_iso() { return text::iso_millis(rt::clock().now()); }

}  // namespace ovel::store
