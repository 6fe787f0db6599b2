// The conversation chain rebuild over generated indexes of 100k and 500k
// messages: a full rebuild, from mail as the mail passes store it (no chain
// at all, so every message, chain row and watermark is written), and a
// rebuild with no new mail, which writes nothing.
//
// The rebuild reads and groups outside the Store's lock and holds it for its
// writes (and for all of it when something was committed in between), so
// its longest hold is how long every other store operation can wait. A probe
// thread takes the lock over and over while the rebuild runs and reports its
// longest wait ("lock_wait_max_s"). Each index also carries a ledger of 10k obligations
// with 20k decisions under stale ids, so the realignment has real work in the
// full rebuild. "peak_rss_MiB" is the process's peak resident size during the
// timed runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "store/mail/chain_rebuild.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

bench::CorpusOptions corpus_options(std::int64_t messages) {
  bench::CorpusOptions o;
  o.messages = static_cast<std::size_t>(messages);
  // The 100k shape scaled: a thread per four messages, a sender per fifty.
  o.threads = o.messages / 4;
  o.senders = o.messages / 50;
  return o;
}

// One private copy of the corpus, opened, with a ledger to realign.
struct Index {
  bench::WorkCopy copy;
  store::Store store;
};

Index open_index(std::int64_t messages, bool unchained) {
  auto corpus = bench::corpus_index(corpus_options(messages));
  if (!corpus) throw std::runtime_error(corpus.error());
  auto copy = bench::WorkCopy::of(*corpus);
  if (!copy) throw std::runtime_error(copy.error());
  auto store = store::Store::open(copy->path());
  if (!store) throw std::runtime_error(store.error());
  {
    auto guard = store->lock();
    if (!guard) throw std::runtime_error(guard.error());
    // Every 10th message up to 100k is the evidence of an obligation filed
    // under an id of an older scheme, with two decisions each.
    auto s = guard->conn().exec(
        "BEGIN IMMEDIATE;"
        "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
        "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed, due_at_source) "
        "SELECT 'legacy-' || rowid, account, chain_id, 'Reply about ' || COALESCE(subject, ''), 'quote', id, "
        "'owner0@corpus.example', 'me', 0.8, received_at, received_at, 'directly', 'none' "
        "FROM messages WHERE rowid % 10 = 0 AND rowid <= 100000;"
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
        "SELECT id, 'open', 'ovel', first_seen_at FROM obligations;"
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
        "SELECT id, 'done', 'person', last_seen_at FROM obligations WHERE rowid % 2 = 0;"
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
        "SELECT id, 'open', 'ovel', last_seen_at FROM obligations WHERE rowid % 2 = 1;"
        "COMMIT;");
    if (!s) throw std::runtime_error(s.error());
    if (unchained) {
      auto n = guard->conn().run("UPDATE messages SET chain_id = NULL");
      if (!n) throw std::runtime_error(n.error());
    }
  }
  return Index{std::move(*copy), std::move(*store)};
}

// Takes the lock again and again while it lives; the longest wait is what
// any other operation on the Store may have waited for the rebuild.
class LockProbe {
 public:
  explicit LockProbe(store::Store& store)
      : thread_([this, &store](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const auto t0 = std::chrono::steady_clock::now();
            { auto guard = store.lock(); }
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            double seen = longest_.load();
            while (waited > seen && !longest_.compare_exchange_weak(seen, waited)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  double longest() {
    thread_.request_stop();
    thread_.join();
    return longest_.load();
  }

 private:
  std::atomic<double> longest_{0};
  std::jthread thread_;
};

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

store::ChainStats rebuild(benchmark::State& state, store::Store& store) {
  auto stats = store::reindex_chains(store);
  if (!stats) {
    state.SkipWithError(stats.error().c_str());
    return {};
  }
  return *stats;
}

void report(benchmark::State& state, const store::ChainStats& stats, double lock_wait) {
  state.counters["chains"] = static_cast<double>(stats.chains);
  state.counters["thread_fallbacks"] = static_cast<double>(stats.thread_fallbacks);
  state.counters["watermarks_changed"] = static_cast<double>(stats.watermarks_changed);
  state.counters["realigned_ids"] = static_cast<double>(stats.realigned.ids_changed);
  state.counters["lock_wait_max_s"] = lock_wait;
  state.counters["peak_rss_MiB"] = peak_rss_mib();
  state.counters["messages_per_s"] =
      benchmark::Counter(static_cast<double>(stats.messages_read), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FullRebuild(benchmark::State& state) {
  store::ChainStats stats;
  double lock_wait = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<Index> index;
    try {
      index.emplace(open_index(state.range(0), true));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    reset_peak_rss();
    LockProbe probe(index->store);
    state.ResumeTiming();
    stats = rebuild(state, index->store);
    state.PauseTiming();
    lock_wait = std::max(lock_wait, probe.longest());
    index.reset();
    state.ResumeTiming();
  }
  report(state, stats, lock_wait);
}
BENCHMARK(BM_FullRebuild)->Arg(100'000)->Arg(500'000)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

void BM_RebuildWithNoNewMail(benchmark::State& state) {
  std::optional<Index> index;
  try {
    index.emplace(open_index(state.range(0), false));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  store::ChainStats stats = rebuild(state, index->store);
  reset_peak_rss();
  double lock_wait = 0;
  for (auto _ : state) {
    // A probe per run: between back-to-back runs the loop itself would
    // retake the lock before the probe wakes and make its wait look longer.
    state.PauseTiming();
    std::optional<LockProbe> probe(std::in_place, index->store);
    state.ResumeTiming();
    stats = rebuild(state, index->store);
    state.PauseTiming();
    lock_wait = std::max(lock_wait, probe->longest());
    probe.reset();
    state.ResumeTiming();
  }
  if (stats.watermarks_changed != 0 || stats.summaries_invalidated != 0) {
    state.SkipWithError("a rebuild with no new mail changed watermarks");
  }
  report(state, stats, lock_wait);
}
BENCHMARK(BM_RebuildWithNoNewMail)->Arg(100'000)->Arg(500'000)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
