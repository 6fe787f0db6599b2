// The size of the index's write-ahead log while two connections write back
// to back: the passes through the main Store, the debug log's sink through a
// Store of its own on the same file, as during a long day of rounds.
//
// The sink commits one small row after another the whole time. The main
// Store runs rounds: 40 transactions of 20 rows of 4 KiB each (a pass), then
// the end of the round. Both connections keep the program's pragmas
// (automatic checkpoint at 16,384 pages, journal_size_limit 64 MiB).
//
//   idle 0: nothing at the end of a round (the old way)
//        1: checkpoint_idle at the end of every round
//
// Figures: the -wal file's largest size seen at a round's end ("wal_max_mb")
// and its size after the last round ("wal_end_mb"), and how many of the
// idle checkpoints completed ("idle_done") of the rounds run ("rounds").
//
//   build/bench/bench_store_wal
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "store/maintenance/housekeeping.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/temp_folder.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 60;
constexpr int kTransactions = 40;
constexpr int kRows = 20;

store::Store open_store(const fs::path& path) {
  auto s = store::Store::open(path);
  if (!s) throw std::runtime_error(s.error());
  return std::move(*s);
}

void write(store::Store& store, std::string_view sql, const std::string& blob, int rows) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto tx = store::Tx::write(guard->conn());
  if (!tx) throw std::runtime_error(tx.error());
  for (int i = 0; i < rows; ++i) {
    if (auto n = guard->conn().run(sql, blob); !n) throw std::runtime_error(n.error());
  }
  if (auto s = tx->commit(); !s) throw std::runtime_error(s.error());
}

double mib(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0.0 : static_cast<double>(n) / (1 << 20);
}

void BM_BackToBackWal(benchmark::State& state) {
  const bool idle = state.range(0) != 0;
  double wal_max = 0;
  double wal_end = 0;
  std::int64_t done = 0;
  for (auto _ : state) {
    bench::TempFolder dir("ovel-bench-wal");
    const fs::path path = dir.path() / "index.sqlite3";
    const fs::path wal = dir.path() / "index.sqlite3-wal";
    store::Store main = open_store(path);
    store::Store sink = open_store(path);
    {
      auto guard = main.lock();
      if (!guard || !guard->conn().exec("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, body BLOB)"))
        throw std::runtime_error("cannot make the table");
    }
    const std::string page(4096, 'x');
    const std::string row(300, 'y');
    std::atomic<bool> stop = false;
    std::thread sink_writer([&] {
      while (!stop.load()) write(sink, "INSERT INTO bench_rows (body) VALUES (?1)", row, 1);
    });
    for (int r = 0; r < kRounds; ++r) {
      for (int t = 0; t < kTransactions; ++t) write(main, "INSERT INTO bench_rows (body) VALUES (?1)", page, kRows);
      if (idle) {
        auto c = store::checkpoint_idle(main);
        if (!c) throw std::runtime_error(c.error());
        done += *c;
      }
      wal_max = std::max(wal_max, mib(wal));
    }
    stop = true;
    sink_writer.join();
    wal_end = mib(wal);
  }
  state.counters["wal_max_mb"] = wal_max;
  state.counters["wal_end_mb"] = wal_end;
  state.counters["idle_done"] = static_cast<double>(done);
  state.counters["rounds"] = kRounds;
}
BENCHMARK(BM_BackToBackWal)->ArgName("idle")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
