// Opening an existing 100k-message index, and settings round trips.
//
// The open includes everything Store::open does on a current database: the
// pragmas, the migration's every-open steps, the route marker read and the
// two expiries.
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "store/settings.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

const std::filesystem::path& corpus() { return bench::default_corpus(); }

void BM_OpenExistingIndex(benchmark::State& state) {
  auto copy = bench::WorkCopy::of(corpus());
  if (!copy) {
    state.SkipWithError(copy.error().c_str());
    return;
  }
  const auto& work = copy->path();
  for (auto _ : state) {
    auto store = store::Store::open(work);
    if (!store) {
      state.SkipWithError(store.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_OpenExistingIndex)->Unit(benchmark::kMillisecond);

// As at start-up, where the debug log's and the provider settings' stores
// open while the main index holds the file: closing is then not the last
// close, so no checkpoint runs with it.
void BM_OpenAlongsideAnother(benchmark::State& state) {
  auto copy = bench::WorkCopy::of(corpus());
  if (!copy) {
    state.SkipWithError(copy.error().c_str());
    return;
  }
  const auto& work = copy->path();
  auto main_index = store::Store::open(work);
  if (!main_index) {
    state.SkipWithError(main_index.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto store = store::Store::open(work);
    if (!store) {
      state.SkipWithError(store.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_OpenAlongsideAnother)->Unit(benchmark::kMillisecond);

class Settings : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    auto copy = bench::WorkCopy::of(corpus());
    if (!copy) {
      state.SkipWithError(copy.error().c_str());
      return;
    }
    copy_.emplace(std::move(*copy));
    auto opened = store::Store::open(copy_->path());
    if (!opened) {
      state.SkipWithError(opened.error().c_str());
      return;
    }
    store_.emplace(std::move(*opened));
    (void)store::sync_set(*store_, "bench.key", "value");
  }
  void TearDown(benchmark::State&) override {
    store_.reset();
    copy_.reset();
  }

 protected:
  std::optional<bench::WorkCopy> copy_;
  std::optional<store::Store> store_;
};

BENCHMARK_DEFINE_F(Settings, SyncGet)(benchmark::State& state) {
  for (auto _ : state) {
    auto v = store::sync_get(*store_, "bench.key");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK_REGISTER_F(Settings, SyncGet)->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(Settings, SyncSet)(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    auto s = store::sync_set(*store_, "bench.key", std::to_string(++n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK_REGISTER_F(Settings, SyncSet)->Unit(benchmark::kMicrosecond);

BENCHMARK_DEFINE_F(Settings, SyncSetThenGet)(benchmark::State& state) {
  std::int64_t n = 0;
  for (auto _ : state) {
    (void)store::sync_set(*store_, "bench.key", std::to_string(++n));
    auto v = store::sync_get(*store_, "bench.key");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK_REGISTER_F(Settings, SyncSetThenGet)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
