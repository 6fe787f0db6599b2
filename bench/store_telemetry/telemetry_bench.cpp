// The telemetry side of the index: the debug log's insert into a full ring on
// a connection of its own while the main connection commits, and the two
// reads of a 300k-fact table that the diagnostics view and the trace export
// make.
//
// DebugLog: the ring already holds 2,000 rows of each kind (so every insert
// prunes one), and a second thread commits on the main index the whole time,
// either one fact per commit or a pass-sized batch of 200 rows per commit.
// The figures are per insert: "median_us" and "worst_us" over all iterations
// (and "main_commits" the commits made meanwhile); the whole call is timed,
// lock and SQLite's busy waits included.
//
// Facts: 300k facts over the 30 days of retention, the newest 1,000 waiting
// for the export and the rest exported; fact_summary over the last 7 days
// (about 70k facts) and unexported_facts(500).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/main_load.h"
#include "support/temp_folder.h"
#include "telemetry/run.h"
#include "text/time.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Folder = bench::TempFolder;

store::Store open_store(const fs::path& path) {
  auto s = store::Store::open(path);
  if (!s) throw std::runtime_error(s.error());
  return std::move(*s);
}

void must(store::Store& store, std::string_view sql, std::string_view at) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  if (auto n = guard->conn().run(sql, at); !n) throw std::runtime_error(n.error());
}

using bench::kFillRing;
using bench::main_commits;
using bench::MainLoad;

// Arguments: the main connection's load; whether the rows are model turns (a
// 4,000-byte prompt each) rather than HTTP calls (no bodies); and whether the
// debug log's connection leaves the WAL checkpoints to the main connection
// (wal_autocheckpoint 0) instead of running one, with its fsyncs, whenever
// its commit crosses the 1,000-page mark.
void DebugLog(benchmark::State& state) {
  const auto load = static_cast<MainLoad>(state.range(0));
  const bool ai = state.range(1) != 0;
  Folder folder;
  const fs::path path = folder.path() / "index.sqlite3";
  store::Store main = open_store(path);
  must(main, kFillRing, text::iso_long(std::chrono::system_clock::now()));
  store::Store sink = open_store(path);
  if (state.range(2) != 0) {
    auto guard = sink.lock();
    if (!guard || !guard->conn().exec("PRAGMA wal_autocheckpoint = 0")) return state.SkipWithError("pragma");
  }

  const std::string prompt(4000, 'x');
  store::NewDebugCall call =
      ai ? store::NewDebugCall{.kind = "ai", .model = "qwen3:8b", .route = "local", .sent = prompt,
                               .response = "an answer", .duration_ms = 900, .ok = true}
         : store::NewDebugCall{.status = 200, .kind = "http", .method = "POST", .path = "/v1/sync/push",
                               .host = "api.example.com", .duration_ms = 45, .ok = true};

  std::atomic<std::int64_t> commits{0};
  std::vector<double> samples;
  std::int64_t failed = 0;
  {
    std::jthread writer([&](std::stop_token stop) { main_commits(main, load, stop, commits); });
    for (auto _ : state) {
      const auto started = Clock::now();
      auto row = store::debug_log(sink, call, "ovel.localhost");
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
      if (!row) ++failed;
      // Calls come apart, as HTTP calls do; back to back, the debug log
      // would be the one starving the main connection.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::ranges::sort(samples);
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  state.counters["worst_us"] = samples.back();
  state.counters["failed"] = static_cast<double>(failed);
  state.counters["main_commits"] = static_cast<double>(commits.load());
}
BENCHMARK(DebugLog)
    ->ArgNames({"main", "ai", "no_ckpt"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000)
    ->UseRealTime();
// Against back-to-back transactions each insert may wait out the busy
// time-out (5 s), so this runs a handful.
BENCHMARK(DebugLog)->ArgNames({"main", "ai", "no_ckpt"})->Args({2, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();

// 300k facts, 10 per ~8.6 s over the 30 days before `now`, newest last.
constexpr std::string_view kFillFacts =
    "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 299999) "
    "INSERT INTO facts (event, name, n, ms, at, trace_id, span_id, parent_id, exported_at) "
    "SELECT CASE i % 5 WHEN 0 THEN 'called' WHEN 1 THEN 'synced' WHEN 2 THEN 'model_called' WHEN 3 THEN 'viewed' "
    "ELSE 'triaged' END, CASE i % 7 WHEN 0 THEN NULL ELSE 'name' || (i % 40) END, i % 300, "
    "CASE WHEN i % 3 = 0 THEN NULL ELSE i % 2000 END, "
    "strftime('%Y-%m-%dT%H:%M:%fZ', julianday(?1) - 30 + i * 30.0 / 300000), "
    "lower(hex(randomblob(16))), lower(hex(randomblob(8))), CASE WHEN i % 4 = 0 THEN NULL "
    "ELSE lower(hex(randomblob(8))) END, CASE WHEN i < 299000 THEN ?1 END FROM k";

class Facts : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    folder_.emplace();
    store_.emplace(open_store(folder_->path() / "index.sqlite3"));
    now_ = std::chrono::system_clock::now();
    must(*store_, kFillFacts, text::iso_millis(now_));
  }
  void TearDown(benchmark::State&) override {
    store_.reset();
    folder_.reset();
  }

 protected:
  std::optional<Folder> folder_;
  std::optional<store::Store> store_;
  text::Instant now_;
};

BENCHMARK_DEFINE_F(Facts, SummaryOfSevenDays)(benchmark::State& state) {
  const std::string since = text::iso_millis(now_ - std::chrono::hours(24 * 7));
  for (auto _ : state) {
    auto summary = store::fact_summary(*store_, since);
    if (!summary) state.SkipWithError(summary.error().c_str());
    benchmark::DoNotOptimize(summary);
  }
}
BENCHMARK_REGISTER_F(Facts, SummaryOfSevenDays)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Facts, Unexported500)(benchmark::State& state) {
  for (auto _ : state) {
    auto waiting = store::unexported_facts(*store_, 500);
    if (!waiting || waiting->size() != 500) state.SkipWithError("expected 500 waiting facts");
    benchmark::DoNotOptimize(waiting);
  }
}
BENCHMARK_REGISTER_F(Facts, Unexported500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
