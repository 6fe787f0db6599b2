// The work budget's reads before each budgeted pass and for each reading,
// over the 100k corpus with its chains (20k source threads) and 200k facts
// over 30 days, 2,000 of them local model calls in the last hour (half a
// second each): admission of summarise and triage (pace fast, so that the
// queue is read), the reading, and calls_since for the ten-minute window
// and since midnight. The query plan of calls_since is the label of its
// benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "app/application.h"
#include "budget/load.h"
#include "budget/memory.h"
#include "budget/reading.h"
#include "rt/clock.h"
#include "scheduler/admit.h"
#include "scheduler/seams.h"
#include "store/index.h"
#include "store/mail/chain_rebuild.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "support/corpus.h"
#include "text/time.h"

namespace ovel {
namespace {

// Times the budget's admission, reading and call queries against one index that is built on first
// use and shared by the whole process. The world() function copies the corpus, rebuilds its
// chains, seeds the facts and wires an application to the same index. The benchmark bodies fetch
// that world before their timed loops, so set-up stays out of the figures. Seeded facts, pinned
// clock and query windows all hang from this one instant, so moving one without the others changes
// what the windows catch.
constexpr std::string_view kNow = "2026-03-01T12:00:00.000Z";

class NoPage final : public app::Outbox {
 public:
  void post(text::Json) override {}
};

// Members are destroyed in reverse order: the application goes first, then this handle on the
// index, and the copy behind the open store last. Keep the copy declared first.
struct World {
  bench::WorkCopy copy;
  std::shared_ptr<store::Index> index;
  std::unique_ptr<app::Application> app;
  std::size_t chains = 0;

  // Dereferences without a check; world() has already thrown if the store did not open.
  store::Store& store() { return **index->store(); }
};

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

World& world() {
  // Clock, pin and world are built in this order and destroyed in reverse, so the pinned time
  // covers the world's whole life. Under the real clock, the seeded last hour would not be the
  // current one.
  static rt::FakeClock clock{*text::parse_rfc3339(kNow)};
  static rt::ScopedClock pin{clock};
  static World w = [] {
    bench::CorpusOptions o;
    o.threads = 20'000;
    auto corpus = bench::corpus_index(o);
    if (!corpus) throw std::runtime_error(corpus.error());
    auto copy = bench::WorkCopy::of(*corpus);
    if (!copy) throw std::runtime_error(copy.error());
    auto index = std::make_shared<store::Index>(store::Store::open(copy->path()));
    if (!index->store()) throw std::runtime_error(index->store().error());
    store::Store& st = **index->store();
    auto rebuilt = store::reindex_chains(st);
    if (!rebuilt) throw std::runtime_error(rebuilt.error());
    {
      // The guard lives only in this block, so the lock is released before sync_set is given the
      // same store.
      auto g = st.lock();
      if (!g) throw std::runtime_error(g.error());
      // 198k facts over the 30 days before the last hour (a tenth of them
      // model calls), then 2k model calls in the last hour.
      must(g->conn().exec(fmt::format(
          "BEGIN IMMEDIATE;"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 197999) "
          "INSERT INTO facts (event, name, ms, at) SELECT "
          "CASE i % 5 WHEN 0 THEN 'called' WHEN 1 THEN 'viewed' WHEN 2 THEN 'answered' ELSE 'launched' END, "
          "CASE WHEN i % 10 = 0 THEN 'post:ollama' WHEN i % 5 = 0 THEN 'get:api' ELSE NULL END, "
          "CASE WHEN i % 5 = 0 THEN 400 + i % 900 ELSE NULL END, "
          "strftime('%Y-%m-%dT%H:%M:%fZ', '{0}', '-3600 seconds', '-' || (i * 13) || ' seconds') FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
          "INSERT INTO facts (event, name, ms, at) SELECT 'called', 'post:ollama', 500, "
          "strftime('%Y-%m-%dT%H:%M:%fZ', '{0}', '-' || (i * 1.8) || ' seconds') FROM n;"
          "COMMIT;",
          kNow)));
    }
    must(store::sync_set(st, "budget.pace", "fast"));
    auto app = std::make_unique<app::Application>(std::make_shared<NoPage>(), app::Application::Hooks{});
    app->state().manage(app::Injected::Index, index);
    World made{std::move(*copy), index, std::move(app), rebuilt->chains};
    return made;
  }();
  return w;
}

// Replaces only the power seam, so that admission does not vary with the battery state of the
// machine running it. Being static, the override stays until the process exits.
scheduler::ScopedSeams& mains() {
  static scheduler::ScopedSeams s([] {
    scheduler::Seams seams = scheduler::default_seams();
    seams.power = [] { return platform::Power::mains(); };
    return seams;
  }());
  return s;
}

void admit(benchmark::State& state, scheduler::Pass pass) {
  World& w = world();
  mains();
  // One memory serves all iterations of a run, so later admissions see whatever earlier ones left
  // in it; the next run starts with a new one.
  budget::Memory memory;
  for (auto _ : state) benchmark::DoNotOptimize(scheduler::admit(*w.app, pass, memory));
  state.counters["chains"] = static_cast<double>(w.chains);
  state.counters["share_pct"] = budget::recent_share(w.store(), rt::clock().now());
}

void BM_AdmitSummarise(benchmark::State& state) { admit(state, scheduler::Pass::summarise); }
void BM_AdmitTriage(benchmark::State& state) { admit(state, scheduler::Pass::triage); }

void BM_Reading(benchmark::State& state) {
  World& w = world();
  budget::Memory memory;
  // No admission runs here to record a queue, so one waiting entry is noted by hand.
  budget::note_queue(memory, "summarise", budget::Waiting::new_);
  for (auto _ : state) benchmark::DoNotOptimize(budget::reading(w.store(), memory, platform::Power::mains()));
}

void calls_since(benchmark::State& state, text::Instant since) {
  World& w = world();
  std::size_t calls = 0;
  for (auto _ : state) calls = budget::calls_since(w.store(), since).size();
  state.counters["calls"] = static_cast<double>(calls);
  // The plan is read after the timed loop. If the reader or the statement fails, the benchmark
  // keeps its timings and merely lacks a label.
  auto reader = w.store().read();
  if (!reader) return;
  auto plan = reader->conn().prepare(std::string("EXPLAIN QUERY PLAN ") + std::string(budget::kCallsSince));
  if (!plan) return;
  plan->bind(1, text::iso_millis(since));
  // Column 3 of SQLite's EXPLAIN QUERY PLAN is the readable detail; several steps are joined with
  // semicolons.
  std::string label;
  (void)plan->rows([&](const store::Stmt& row) { label += (label.empty() ? "" : "; ") + row.text(3).value_or(""); });
  state.SetLabel(label);
}

void BM_CallsSinceTenMinutes(benchmark::State& state) {
  // The window opens at 11:50 and spans 334 of the last hour's model calls (600 / 1.8, counting
  // the one at zero).
  calls_since(state, *text::parse_rfc3339(kNow) - std::chrono::minutes(10));
}
void BM_CallsSinceMidnight(benchmark::State& state) {
  // Twelve hours back: all 2,000 recent calls plus the 3,047 older facts of every kind with i * 13
  // up to 39,600 seconds.
  calls_since(state, *text::parse_rfc3339("2026-03-01T00:00:00Z"));
}

BENCHMARK(BM_AdmitSummarise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdmitTriage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reading)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallsSinceTenMinutes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallsSinceMidnight)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
