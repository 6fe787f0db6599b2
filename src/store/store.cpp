// The Store handle: opening, the writer's lock, the readers and the
// lock-wait counters (store.h).
#include "store/store.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <sqlite3.h>

#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/mail/rank.h"
#include "store/schema/migrate.h"
#include "store/sentences.h"
#include "text/time.h"

namespace ovel::store {

// Copies the writer's log into the database file on a thread and connection
// of its own. A commit that leaves the log at `pages` pages or more wakes it
// (SQLite's hook after each commit, which stands in for the writer's own
// automatic checkpoint); it then checkpoints passively: as far as the
// readers' snapshots allow, never waiting for the writer or a reader. The
// writer starts the log over at its next write once a checkpoint has copied
// all of it (see committed()). Done on the writer's thread, each checkpoint held up every
// write waiting for the lock while it copied and synced tens of megabytes:
// a fifth to a quarter of a first sync of 100k messages.
class Checkpointer {
 public:
  // Nullptr when the connection cannot be opened: the writer then keeps
  // checkpointing itself.
  static std::unique_ptr<Checkpointer> start(const std::filesystem::path& path, Conn& writer, int pages) {
    auto conn = Conn::open(path.string());
    if (!conn || !conn->exec("PRAGMA busy_timeout = 5000; PRAGMA cache_size = -1024")) return nullptr;
    auto c = std::unique_ptr<Checkpointer>(new Checkpointer(std::move(*conn), writer, pages));
    sqlite3_wal_hook(writer.handle(), &Checkpointer::committed, c.get());
    c->thread_ = std::thread([self = c.get()] { self->run(); });
    return c;
  }

  ~Checkpointer() {
    sqlite3_wal_hook(writer_.handle(), nullptr, nullptr);
    {
      std::lock_guard held(mu_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

 private:
  Checkpointer(Conn conn, Conn& writer, int pages) : conn_(std::move(conn)), writer_(writer), pages_(pages) {}

  // After each commit of the writer, with the log's length in pages. Past
  // twice the length the writer copies what the checkpointer has not yet
  // copied itself (a passive checkpoint, which gives way at once to one
  // under way): the log starts over only after a checkpoint that copied all
  // of it, and one running beside a writer that never pauses stays behind,
  // so the log would grow with the whole sync.
  static int committed(void* self, sqlite3* db, const char*, int pages) {
    auto* c = static_cast<Checkpointer*>(self);
    if (pages >= 2 * c->pages_) {
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= c->pages_) {
      {
        std::lock_guard held(c->mu_);
        c->due_ = true;
      }
      c->wake_.notify_one();
    }
    return SQLITE_OK;
  }

  void run() {
    std::unique_lock held(mu_);
    for (;;) {
      wake_.wait(held, [&] { return due_ || done_; });
      if (done_) return;
      due_ = false;
      held.unlock();
      // Busy (another checkpoint under way) or failed: the next commit past
      // the length asks again.
      sqlite3_wal_checkpoint_v2(conn_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      held.lock();
    }
  }

  Conn conn_;
  Conn& writer_;
  const int pages_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool due_ = false;
  bool done_ = false;
  std::thread thread_;
};

struct Store::Shared {
  Shared(Conn c, std::filesystem::path p, OpenOptions o)
      : conn(std::move(c)), path(std::move(p)), max_readers(o.readers) {}

  // The writer and its lock, a ticket lock under `mu`, waited for on `freed`
  // (a condition rather than the mutex itself, so that a wait can be
  // stopped). Turns go in the order the tickets were drawn, so a pass that
  // writes in short holds one after another lets every waiter in between
  // rather than retaking the lock before they wake. A stopped waiter's
  // ticket goes into `given_up` and its turn is skipped.
  std::mutex mu;
  std::condition_variable_any freed;
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
  std::set<std::uint64_t> given_up;

  // Ends the current turn; called under `mu`, then notify freed.
  void pass_turn() {
    ++serving;
    while (given_up.erase(serving) != 0) ++serving;
  }
  Conn conn;
  std::filesystem::path path;
  WaitCounters waits;
  std::atomic<bool> poisoned{false};
  // The thread holding the lock, so that taking it twice on one thread is a
  // loud programming error rather than a silent deadlock.
  std::atomic<std::thread::id> holder{};

  // The readers: the idle ones, and how many are open in all (idle, in use,
  // or being opened), never more than max_readers.
  const std::size_t max_readers;
  std::mutex readers_mu;
  std::condition_variable_any reader_freed;
  std::vector<std::unique_ptr<Conn>> idle;
  std::size_t readers_open = 0;

  // Last, so that it stops (and lets go of the writer) before the
  // connections close.
  std::unique_ptr<Checkpointer> checkpointer;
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

// The Stores whose reader this thread holds, so that a second read() on the
// same thread (which could wait forever for a reader it holds itself) is a
// loud programming error.
thread_local std::vector<const void*> t_reading;

bool reading(const void* shared) { return std::ranges::find(t_reading, shared) != t_reading.end(); }
void stop_reading(const void* shared) {
  if (auto it = std::ranges::find(t_reading, shared); it != t_reading.end()) t_reading.erase(it);
}

// A reader connection on the index file: read-only, with the writer's busy
// time-out (a reader waits only while SQLite recovers the WAL after a crash)
// and a page cache of its own. The cache is small: every commit of the
// writer empties a reader's cache at its next read, so it only ever serves
// reads repeated while nothing is written (a search typed letter by letter),
// whose pages are few; the large reads (a classification's rows, the chain
// rebuild's whole table) fill any cache and gain nothing from it: their pages
// come back from the system's file cache at a copy each.
Result<Conn> open_reader(const std::filesystem::path& path) {
  auto conn = Conn::open_read_only(path.string());
  if (!conn) return fail(fmt::format(fmt::runtime(sentence::kCannotOpen), conn.error()));
  for (std::string_view pragma : {"PRAGMA busy_timeout = 5000", "PRAGMA cache_size = -16384"}) {
    if (auto s = conn->exec(pragma); !s) return fail(s.error());
  }
  if (auto s = register_rank(*conn); !s) return fail(s.error());
  return conn;
}

// A path SQLite reads as something other than a file name.
bool names_a_file(const std::string& path) {
  return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

// The index holds the founder's mail, ledger and chats. A file of it that
// group or others may read or write (an older version's, or one a wide
// umask made) loses that access; best effort, as opening needs none of it.
void keep_private(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
  (void)::chmod(file.c_str(), st.st_mode & ~mode_t{077});
}

// Steps 1 to 8 of opening: folder, connection, pragmas, migration. The
// pragmas belong to the connection and are set again at every open.
//
// A folder made here is the founder's alone (0700). The file is made 0600
// before SQLite opens it, since SQLite creates its write-ahead log and
// shared-memory file with the database's own mode; companions an older
// version left wider are narrowed once the log is open.
Result<Conn> connect(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    const bool made = std::filesystem::create_directories(folder, ec);
    if (ec) return fail(fmt::format(fmt::runtime(sentence::kCannotCreate), folder.string(), ec.message()));
    if (made) std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
  if (names_a_file(path.string())) {
    // A file that cannot be made here is SQLite's to report.
    if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    keep_private(path);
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
  if (names_a_file(path.string())) {
    for (const char* companion : {"-wal", "-shm"}) keep_private(path.string() + companion);
  }
  // secure_delete: deleted mail and forgotten facts are overwritten in the
  // file rather than left in free pages; set explicitly so that it does not
  // depend on how the system's SQLite was compiled.
  // cache_size: the indexes of `messages` alone outgrow SQLite's default 2 MiB
  // page cache at a few thousand messages, and then every write and every
  // count re-reads pages from the file. 32 MiB (grown only as used) holds the
  // upper levels of every index and the pages a write transaction dirties;
  // the indexes of 100k messages outgrow any cache that fits a desktop
  // program (a first sync of 100k was no faster with 64 MiB than with 16).
  // wal_autocheckpoint: a checkpoint copies every page the log holds into the
  // file and syncs it; checked every 16,384 pages (64 MiB, the size the log
  // is cut back to) instead of SQLite's 1,000, an index page rewritten by
  // many commits is copied and synced once per checkpoint, not once per few
  // commits. Once the Store is open its checkpointer takes this over, off
  // the writer's thread, at the same length (Checkpointer above).
  for (std::string_view pragma :
       {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000",
        "PRAGMA journal_size_limit = 67108864", "PRAGMA wal_autocheckpoint = 16384", "PRAGMA secure_delete = ON",
        "PRAGMA cache_size = -32768"}) {
    if (auto s = conn->exec(pragma); !s) return fail(s.error());
  }
  if (auto s = migrate(*conn); !s) return fail(fmt::format(fmt::runtime(sentence::kCannotMigrate), s.error()));
  // temp_store: each statement inside a transaction journals the pages it
  // changes, so that it can be undone alone, in a temporary file past 64 KiB;
  // a statement writing a page's rows of `messages` changes a page of each
  // of its indexes per row, megabytes written to a file and thrown away per
  // statement, more than the log itself took in a first sync. In memory
  // they cost only what the statement changed: the store's statements inside
  // transactions write a page's rows or a slice at most. Set after the
  // migration, whose rebuilds rewrite whole tables; VACUUM, which builds its
  // copy in a temporary database, goes back to a file for it
  // (compact_after_forgetting). Temporary tables live in memory too.
  if (auto s = conn->exec("PRAGMA temp_store = MEMORY"); !s) return fail(s.error());
  if (auto s = register_rank(*conn); !s) return fail(s.error());
  return conn;
}

}  // namespace

Result<Store> Store::open(const std::filesystem::path& path, OpenOptions options) {
  auto conn = connect(path);
  if (!conn) return fail(conn.error());
  Store store(std::make_unique<Shared>(std::move(*conn), path, options));
  store.s_->checkpointer = Checkpointer::start(path, store.s_->conn, options.checkpoint_pages);
  if (auto s = free_seeded_routes(store); !s) return fail(s.error());
  if (auto n = expire_debug_calls(store, debug_call_cutoff()); !n) return fail(n.error());
  if (auto n = expire_facts(store, fact_cutoff()); !n) return fail(n.error());
  return store;
}

Store::Store(std::unique_ptr<Shared> shared) : s_(std::move(shared)) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store::Guard> Store::lock(std::stop_token stop) {
  if (s_->holder.load() == std::this_thread::get_id()) {
    throw std::logic_error("the index lock is not re-entrant: this thread already holds it");
  }
  if (stop.stop_requested()) return fail(std::string(sentence::kStopped));
  rt::Monotonic started{};
  {
    std::unique_lock held(s_->mu);
    const std::uint64_t ticket = s_->next_ticket++;
    started = rt::clock().monotonic();  // after the ticket: a reading says the waiter is in line
    if (!s_->freed.wait(held, stop, [&] { return s_->serving == ticket; })) {
      s_->given_up.insert(ticket);  // not its turn yet (else the wait would have answered true)
      return fail(std::string(sentence::kStopped));
    }
    if (s_->poisoned.load()) {
      s_->pass_turn();
      held.unlock();
      s_->freed.notify_all();
      return fail(std::string(sentence::kLockPoisoned));
    }
  }
  s_->waits.note(rt::clock().monotonic() - started);
  s_->holder.store(std::this_thread::get_id());
  s_->conn.stop_on(std::move(stop));
  return Guard(*s_);
}

Result<Store::Reader> Store::read(std::stop_token stop) {
  if (s_->holder.load() == std::this_thread::get_id()) {
    throw std::logic_error("this thread holds the index lock: read through its connection instead");
  }
  if (reading(s_.get())) throw std::logic_error("this thread already holds a reader of this index");
  if (s_->max_readers == 0) {
    auto guard = lock(std::move(stop));
    if (!guard) return fail(guard.error());
    return Reader(std::move(*guard));
  }
  if (stop.stop_requested()) return fail(std::string(sentence::kStopped));
  if (s_->poisoned.load()) return fail(std::string(sentence::kLockPoisoned));

  std::unique_ptr<Conn> conn;
  {
    std::unique_lock lock(s_->readers_mu);
    const bool free = s_->reader_freed.wait(
        lock, stop, [&] { return !s_->idle.empty() || s_->readers_open < s_->max_readers; });
    if (!free) return fail(std::string(sentence::kStopped));
    if (!s_->idle.empty()) {
      conn = std::move(s_->idle.back());
      s_->idle.pop_back();
    } else {
      ++s_->readers_open;  // a place kept for the reader opened below
    }
  }
  if (!conn) {
    auto opened = open_reader(s_->path);
    if (opened) conn = std::make_unique<Conn>(std::move(*opened));
    if (!conn) {
      {
        std::lock_guard lock(s_->readers_mu);
        --s_->readers_open;
      }
      s_->reader_freed.notify_one();
      return fail(opened.error());
    }
  }
  conn->stop_on(std::move(stop));
  t_reading.push_back(s_.get());
  Reader reader(*s_, std::move(conn));
  // One read transaction for the whole hold: every statement of the reader
  // sees the same committed state.
  if (auto begun = reader.conn().exec("BEGIN"); !begun) return fail(begun.error());
  return reader;
}

Status Store::release_memory(std::stop_token stop) {
  {
    // Idle readers are outside any transaction: every page of theirs is
    // unpinned and goes. Taking one waits meanwhile, a few microseconds a
    // connection.
    std::lock_guard lock(s_->readers_mu);
    for (const auto& conn : s_->idle) (void)sqlite3_db_release_memory(conn->handle());
  }
  auto guard = lock(std::move(stop));
  if (!guard) return fail(guard.error());
  if (sqlite3_db_release_memory(guard->conn().handle()) != SQLITE_OK) return fail(guard->conn().error_message());
  return {};
}

const std::filesystem::path& Store::path() const { return s_->path; }
WaitCounters& Store::waits() { return s_->waits; }
const WaitCounters& Store::waits() const { return s_->waits; }

Store::Guard::Guard(Shared& shared) : shared_(&shared), exceptions_at_entry_(std::uncaught_exceptions()) {}

Store::Guard::Guard(Guard&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}

Store::Guard::~Guard() {
  if (!shared_) return;
  if (std::uncaught_exceptions() > exceptions_at_entry_) shared_->poisoned.store(true);
  shared_->conn.stop_on({});
  shared_->holder.store(std::thread::id());
  {
    std::lock_guard lock(shared_->mu);
    shared_->pass_turn();
  }
  shared_->freed.notify_all();
}

Conn& Store::Guard::conn() { return shared_->conn; }

Store::Reader::Reader(Shared& shared, std::unique_ptr<Conn> conn) : shared_(&shared), conn_(std::move(conn)) {}

Store::Reader::Reader(Guard guard) : guard_(std::move(guard)) {}

Store::Reader::Reader(Reader&& other) noexcept
    : shared_(std::exchange(other.shared_, nullptr)), conn_(std::move(other.conn_)), guard_(std::move(other.guard_)) {
  other.guard_.reset();
}

Store::Reader::~Reader() {
  if (!conn_) return;  // moved from, or guard_ holds the lock and releases it
  stop_reading(shared_);
  conn_->stop_on({});
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  // A connection still inside a transaction would hand its stale snapshot to
  // the next reader: it is closed instead of kept.
  const bool reusable = !conn_->in_transaction();
  {
    std::lock_guard lock(shared_->readers_mu);
    if (reusable) {
      shared_->idle.push_back(std::move(conn_));
    } else {
      --shared_->readers_open;
    }
  }
  conn_.reset();
  shared_->reader_freed.notify_one();
}

Conn& Store::Reader::conn() { return conn_ ? *conn_ : guard_->conn(); }

std::string now_iso() { return text::iso_millis(rt::clock().now()); }

}  // namespace ovel::store
