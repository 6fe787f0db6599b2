// Storing listed mail: 100k messages upserted in pages of 500 into a fresh
// index, against a bare INSERT of the same rows in one transaction into an
// equally fresh index, measured in the same run on the same machine. Both
// fire the full-text triggers; the upsert adds its per-message existence
// test, the conflict clause and one transaction per page.
//
// The rows are the listing fields of the shared 100k-message corpus
// (support/corpus.h), read back in insert order. The counter vs_bare_insert
// is the upsert's best time over the bare insert's best time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

// At 100,000 rows, one pass over the listings makes 200 calls to upsert_messages.
constexpr std::size_t kPage = 500;

// Loads the rows on the first call and keeps them in memory for the life of the process. Each
// benchmark calls it before its timing loop, so reading the corpus never counts towards a measured
// time. If loading throws, the static stays uninitialised and the next call tries again.
const std::vector<store::NewMessage>& listings() {
  static const std::vector<store::NewMessage> rows = [] {
    // Declared before the connection and the statement, so it is destroyed after both and the
    // copied file outlives its readers.
    auto copy = bench::WorkCopy::of(bench::default_corpus());
    if (!copy) throw std::runtime_error(copy.error());
    auto conn = store::Conn::open(copy->path().string());
    if (!conn) throw std::runtime_error(conn.error());
    // The callback below reads these columns by position, from 0 for id to 16 for direction. A
    // column added or moved here has to be renumbered there.
    auto st = conn->prepare(
        "SELECT id, account, thread_id, subject, from_email, from_name, received_at, snippet, is_read, is_starred, "
        "has_attachments, importance, intent, urgency, needs_reply, analysis_summary, direction "
        "FROM messages ORDER BY rowid");
    if (!st) throw std::runtime_error(st.error());
    std::vector<store::NewMessage> out;
    auto walked = st->rows([&](const store::Stmt& r) {
      // Fields with value_or turn NULL into an empty string or false. The others, such as subject
      // and importance, keep NULL as an empty optional, so the bare insert can bind it as NULL
      // again.
      out.push_back(store::NewMessage{
          .id = r.text(0).value_or(""), .account = r.text(1).value_or(""), .thread_id = r.text(2).value_or(""),
          .subject = r.text(3), .from_email = r.text(4).value_or(""), .from_name = r.text(5),
          .received_at = store::ReceivedAt::parse(r.text(6).value_or("")).value(), .snippet = r.text(7), .is_read = r.flag(8).value_or(false),
          .is_starred = r.flag(9).value_or(false), .has_attachments = r.flag(10).value_or(false),
          .importance = r.real(11), .intent = r.text(12), .urgency = r.text(13), .needs_reply = r.flag(14),
          .analysis_summary = r.text(15), .direction = r.text(16)});
    });
    if (!walked) throw std::runtime_error(walked.error());
    return out;
  }();
  return rows;
}

// A new, empty index in the temp folder, removed with its WAL when it goes.
class FreshIndex {
 public:
  FreshIndex() {
    static std::atomic<unsigned> counter{0};
    // The process id keeps concurrent runs apart, and the counter separates the indexes made
    // within one run.
    path_ = std::filesystem::temp_directory_path() / fmt::format("ovel-bench-upsert-{}-{}.sqlite3", ::getpid(), counter++);
    auto s = store::Store::open(path_);
    if (!s) throw std::runtime_error(s.error());
    store_.emplace(std::move(*s));
  }
  ~FreshIndex() {
    // The store has to close before its files are removed, so the members' own destruction order
    // would come too late.
    store_.reset();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path_.string() + suffix, ec);
  }
  store::Store& store() { return *store_; }

 private:
  std::filesystem::path path_;
  std::optional<store::Store> store_;
};

using Clock = std::chrono::steady_clock;

double best_bare_seconds = 0;  // set by BM_BareInsert, read by the upsert benchmarks

// Stores the rows in order, page by page, and stops at the first page that fails, marking the
// benchmark as skipped with that error.
void upsert_all(store::Store& s, const std::vector<store::NewMessage>& rows, benchmark::State& state) {
  for (std::size_t at = 0; at < rows.size(); at += kPage) {
    // The last page may be short: 1,200 rows give pages of 500, 500 and 200. Without the min,
    // subspan would reach past the end.
    auto page = std::span(rows).subspan(at, std::min(kPage, rows.size() - at));
    auto counts = store::upsert_messages(s, page);
    if (!counts) {
      state.SkipWithError(counts.error().c_str());
      return;
    }
  }
}

void report(benchmark::State& state, double best_seconds, std::size_t rows) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows));
  state.counters["messages"] = static_cast<double>(rows);
  // Stays out of the report when the bare insert has not finished in this process, for example
  // when a filter leaves it out. A best of 3 s against a bare best of 2 s gives 1.5.
  if (best_bare_seconds > 0) state.counters["vs_bare_insert"] = best_seconds / best_bare_seconds;
}

void BM_BareInsert(benchmark::State& state) {
  const auto& rows = listings();
  double best = std::numeric_limits<double>::max();
  for (auto _ : state) {
    // Created before the clock starts and destroyed after the time is recorded, so opening the
    // index and deleting its files are not measured.
    FreshIndex index;
    const auto t0 = Clock::now();
    {
      // The guard comes first in this block because the transaction and the statement use its
      // connection and must be gone before it is.
      auto guard = index.store().lock();
      if (!guard) {
        state.SkipWithError(guard.error().c_str());
        return;
      }
      auto tx = store::Tx::write(guard->conn());
      auto st = guard->conn().prepare(
          "INSERT INTO messages (id, account, thread_id, subject, from_email, from_name, received_at, snippet, "
          "is_read, is_starred, has_attachments, importance, intent, urgency, needs_reply, analysis_summary, "
          "first_seen_at, direction) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
          "?16, ?17, ?18)");
      if (!tx || !st) {
        state.SkipWithError("cannot begin the bare insert");
        return;
      }
      // Taken once, so all rows share one first_seen_at and the loop does not pay for formatting a
      // time per row.
      const std::string now = store::now_iso();
      for (const auto& m : rows) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        st->reset();
        // The order must match ?1 to ?18 in the INSERT; now is the 17th, just before direction.
        st->bind_all(m.id, m.account, m.thread_id, m.subject, m.from_email, m.from_name, m.received_at.text(), m.snippet,
                     m.is_read, m.is_starred, m.has_attachments, m.importance, m.intent, m.urgency, m.needs_reply,
                     m.analysis_summary, now, m.direction);
        if (auto s = st->run(); !s) {
          state.SkipWithError(s.error().c_str());
          return;
        }
      }
      // Committed inside the timed block, so the cost of writing the transaction out is part of
      // the baseline.
      if (auto s = tx->commit(); !s) {
        state.SkipWithError(s.error().c_str());
        return;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
  }
  // Set before report runs, so this benchmark's own vs_bare_insert comes out as 1.
  best_bare_seconds = best;
  report(state, best, rows.size());
}
// Registered ahead of the upsert benchmarks because they need its result, and benchmarks run in
// registration order by default. UseManualTime makes the reported time the one given to
// SetIterationTime.
BENCHMARK(BM_BareInsert)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UpsertPagesIntoFreshIndex(benchmark::State& state) {
  const auto& rows = listings();
  double best = std::numeric_limits<double>::max();
  for (auto _ : state) {
    // A new index for each iteration keeps every pass inserting; a reused one would already hold
    // the ids from the pass before.
    FreshIndex index;
    const auto t0 = Clock::now();
    upsert_all(index.store(), rows, state);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
  }
  report(state, best, rows.size());
}
BENCHMARK(BM_UpsertPagesIntoFreshIndex)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every message listed again: what each later sync of a mailbox does.
void BM_UpsertPagesRelisted(benchmark::State& state) {
  const auto& rows = listings();
  FreshIndex index;
  // This untimed pass fills the index, so the timed passes below meet messages that are already
  // stored.
  upsert_all(index.store(), rows, state);
  double best = std::numeric_limits<double>::max();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    upsert_all(index.store(), rows, state);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(seconds);
    best = std::min(best, seconds);
  }
  // The ratio here sets relisting stored rows against inserting the same rows into an empty index.
  report(state, best, rows.size());
}
BENCHMARK(BM_UpsertPagesRelisted)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
