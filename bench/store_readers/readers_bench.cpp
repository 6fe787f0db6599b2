// Page reads while a pass holds the index: the first inbox page, the mailbox
// facets and a rare-word search, each asked over and over on a thread of its
// own while a full chain rebuild of the 100k corpus runs on another, once
// with the Store's readers and once with them disabled (every read then
// takes the writer's lock, as before readers existed). A third run asks the
// same reads for 5 s with no rebuild at all: what they cost on this machine
// at this moment, the floor the first run can reach.
//
// Only reads that start while the rebuild runs count. Each reader thread
// starts 100 ms into the rebuild, asks, records how long the answer took,
// and pauses 5 ms. Without readers a
// read started during the rebuild waits for its end, so each thread gets
// about one sample per rebuild and its time is the rebuild's remaining
// length. Reported per read: p50_ms, p99_ms, max_ms and the number of
// samples; "rebuild_s" is the rebuild's own length (5 s without one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/mail/chain_rebuild.h"
#include "store/mail/counts.h"
#include "store/mail/mailbox.h"
#include "store/mail/search.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

// The milliseconds each read took, from start to answer.
struct Samples {
  std::mutex mu;
  std::vector<double> ms;
  void add(double v) {
    std::lock_guard lock(mu);
    ms.push_back(v);
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Read {
  const char* name;
  std::function<bool(store::Store&)> run;  // false on a failed read
};

const std::vector<Read>& reads() {
  static const std::vector<Read> r = {
      {"mailbox_page",
       [](store::Store& s) {
         return store::mailbox_page(s, store::MailboxFilter{.mailbox = "inbox"}, std::nullopt, 50).has_value();
       }},
      {"mailbox_facets", [](store::Store& s) { return store::mailbox_facets(s).has_value(); }},
      {"search", [](store::Store& s) { return store::search(s, "farid5", 25).has_value(); }},
  };
  return r;
}

Status unchain(store::Store& store) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run("UPDATE messages SET chain_id = NULL");
  if (!n) return fail(n.error());
  return {};
}

void BM_ReadsDuringAFullRebuild(benchmark::State& state) {
  const std::size_t readers = static_cast<std::size_t>(state.range(0));
  const bool rebuild = state.range(1) != 0;
  auto copy = bench::WorkCopy::of(bench::default_corpus());
  if (!copy) return state.SkipWithError(copy.error().c_str());
  auto opened = store::Store::open(copy->path(), store::OpenOptions{.readers = readers});
  if (!opened) return state.SkipWithError(opened.error().c_str());
  store::Store& store = *opened;
  // Warm every read once, so that a first open of a reader or a cold page
  // cache is not counted.
  for (const Read& r : reads())
    if (!r.run(store)) return state.SkipWithError("a read failed");

  std::vector<Samples> samples(reads().size());
  std::atomic<const char*> failure{nullptr};
  double rebuild_s = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (rebuild)
      if (auto s = unchain(store); !s) return state.SkipWithError(s.error().c_str());
    std::atomic<bool> rebuilding{true};
    std::latch ready(static_cast<std::ptrdiff_t>(reads().size()) + 1);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < reads().size(); ++i) {
      threads.emplace_back([&, i] {
        ready.arrive_and_wait();
        // The rebuild takes the lock as it starts; reads begin once it has.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (rebuilding.load()) {
          const auto t0 = Clock::now();
          const bool ok = reads()[i].run(store);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
          if (!ok) failure.store(reads()[i].name);
          samples[i].add(ms);
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
    state.ResumeTiming();
    ready.arrive_and_wait();
    const auto t0 = Clock::now();
    Result<store::ChainStats> stats = store::ChainStats{};
    if (rebuild) stats = store::reindex_chains(store);
    else std::this_thread::sleep_for(std::chrono::seconds(5));
    rebuild_s += std::chrono::duration<double>(Clock::now() - t0).count();
    rebuilding.store(false);
    state.PauseTiming();
    threads.clear();
    if (!stats) return state.SkipWithError(stats.error().c_str());
    state.ResumeTiming();
  }
  if (const char* f = failure.load()) return state.SkipWithError((std::string("a read failed: ") + f).c_str());
  state.counters["rebuild_s"] = rebuild_s / static_cast<double>(state.iterations());
  for (std::size_t i = 0; i < reads().size(); ++i) {
    const std::string name = reads()[i].name;
    const std::vector<double>& ms = samples[i].ms;
    state.counters[name + "_p50_ms"] = percentile(ms, 0.50);
    state.counters[name + "_p99_ms"] = percentile(ms, 0.99);
    state.counters[name + "_max_ms"] = percentile(ms, 1.0);
    state.counters[name + "_samples"] = static_cast<double>(ms.size());
  }
}
// Args: the Store's readers (4, the default; 0, readers disabled), and
// whether a rebuild runs (1) or the reads run alone (0).
BENCHMARK(BM_ReadsDuringAFullRebuild)
    ->ArgNames({"readers", "rebuild"})
    ->Args({4, 1})
    ->Args({0, 1})
    ->Args({4, 0})
    ->Iterations(3)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
