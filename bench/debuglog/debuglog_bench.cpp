// What logging an HTTP call costs the caller, and what reaches the ring,
// while the main connection writes.
//
// The ring already holds 2,000 rows of each kind (every write prunes one).
// A second thread keeps the main connection busy the whole time: nothing,
// one fact per commit back to back, or back-to-back transactions of 200 rows
// (a sweep committing in groups, a long chain rebuild). One call is logged
// every millisecond.
//
//   way      0: the sink's queue and thread, with its quick busy handler
//            1: the same with SQLite's own busy handler (5 s)
//            2: the old way, for comparison: the fact and the row written in
//               line on the caller's thread through the sink's Store, with
//               SQLite's busy handler (5 s)
//
// Figures: the caller's time per call ("median_us", "p99_us", "worst_us"),
// the rows stored, failed (the write lock was not had in time) and dropped
// (queue full), and how long the sink took to finish after the last call
// ("drain_ms"), and the size of the WAL at the end ("wal_mb").
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "debuglog/log.h"
#include "debuglog/place.h"
#include "store/assistant/debug_calls.h"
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

using bench::kFillRing;
using bench::MainLoad;

enum class Way { queue_quick, queue_sqlite, inline_sqlite };

using bench::main_commits;

// The old road: split, classify, fact and row, all on the caller's thread.
bool log_inline(store::Store& sink, std::string_view url) {
  const auto split = debuglog::split_url(url);
  const std::string bare = split.host.substr(0, split.host.find(':'));
  telemetry::record(sink, telemetry::Event::called,
                    telemetry::Name::measured("post:" + std::string(debuglog::place_name(debuglog::place(bare)))), 200,
                    45);
  store::NewDebugCall row{.status = 200, .kind = "http", .method = "POST", .path = split.path, .host = split.host,
                          .duration_ms = 45, .ok = true};
  return store::debug_log(sink, row, "ovel.localhost").has_value();
}

void LoggedCall(benchmark::State& state) {
  const auto load = static_cast<MainLoad>(state.range(0));
  const auto way = static_cast<Way>(state.range(1));
  Folder folder("ovel-bench-debuglog");
  const fs::path path = folder.path() / "index.sqlite3";
  store::Store main = open_store(path);
  {
    auto guard = main.lock();
    if (!guard || !guard->conn().run(kFillRing, text::iso_long(std::chrono::system_clock::now())))
      return state.SkipWithError("fill");
  }
  constexpr std::string_view kUrl = "https://api.ovel.localhost/v1/sync/push?cursor=abc";

  std::optional<store::Store> inline_sink;
  if (way == Way::inline_sqlite) {
    inline_sink.emplace(open_store(path));
  } else {
    debuglog::attach(path, {.busy_limit = std::chrono::milliseconds(5000),
                            .quick_busy_handler = way == Way::queue_quick});
    if (!debuglog::attached()) return state.SkipWithError("attach");
  }

  std::atomic<std::int64_t> commits{0};
  std::vector<double> samples;
  std::int64_t inline_failed = 0;
  double drain_ms = 0;
  {
    std::jthread writer([&](std::stop_token stop) { main_commits(main, load, stop, commits); });
    for (auto _ : state) {
      const auto started = Clock::now();
      if (inline_sink) {
        if (!log_inline(*inline_sink, kUrl)) ++inline_failed;
      } else {
        debuglog::http("POST", kUrl, 200, true, 45, std::nullopt);
      }
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto last = Clock::now();
    debuglog::flush(std::chrono::minutes(2));
    drain_ms = std::chrono::duration<double, std::milli>(Clock::now() - last).count();
  }
  const debuglog::SinkStats s = debuglog::stats();
  debuglog::detach();

  std::ranges::sort(samples);
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p99_us"] = samples[samples.size() * 99 / 100];
  state.counters["worst_us"] = samples.back();
  if (inline_sink) {
    state.counters["stored"] = static_cast<double>(static_cast<std::int64_t>(samples.size()) - inline_failed);
    state.counters["failed"] = static_cast<double>(inline_failed);
    state.counters["dropped"] = 0;
  } else {
    state.counters["stored"] = static_cast<double>(s.written);
    state.counters["failed"] = static_cast<double>(s.failed);
    state.counters["dropped"] = static_cast<double>(s.dropped);
    state.counters["checkpoints"] = static_cast<double>(s.checkpoints);
  }
  state.counters["drain_ms"] = drain_ms;
  state.counters["main_commits"] = static_cast<double>(commits.load());
  std::error_code ec;
  state.counters["wal_mb"] = static_cast<double>(fs::file_size(path.string() + "-wal", ec)) / 1e6;
}

// Quick sweeps of every way under every load, 2,000 calls each.
BENCHMARK(LoggedCall)
    ->ArgNames({"main", "way"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->UseRealTime();
// Against back-to-back transactions an inline write may wait out the whole
// busy time-out, so that way runs a handful of calls.
BENCHMARK(LoggedCall)
    ->ArgNames({"main", "way"})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(2000)
    ->UseRealTime();
BENCHMARK(LoggedCall)->ArgNames({"main", "way"})->Args({2, 2})->Unit(benchmark::kMicrosecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
