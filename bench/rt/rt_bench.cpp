// What the run time costs: a task's start and join, a value through a
// channel between two threads, and a child process from start to reap.
#include <benchmark/benchmark.h>

#include <thread>

#include "rt/channel.h"
#include "rt/process.h"
#include "rt/task.h"

namespace ovel::rt {
namespace {

void BM_SpawnAndGet(benchmark::State& state) {
  for (auto _ : state) {
    auto t = spawn([](std::stop_token) { return 1; });
    benchmark::DoNotOptimize(t.get());
  }
}
BENCHMARK(BM_SpawnAndGet);

void BM_ChannelAcrossThreads(benchmark::State& state) {
  constexpr int kBatch = 10000;
  for (auto _ : state) {
    Channel<int> ch;
    std::jthread producer([&ch] {
      for (int i = 0; i < kBatch; ++i) (void)ch.send(i);
      ch.close();
    });
    long sum = 0;
    while (auto v = ch.receive()) sum += *v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ChannelAcrossThreads)->Unit(benchmark::kMillisecond);

void BM_RunTrue(benchmark::State& state) {
  const Command cmd{.argv = {"true"}};
  for (auto _ : state) benchmark::DoNotOptimize(run(cmd));
}
BENCHMARK(BM_RunTrue)->Unit(benchmark::kMicrosecond);

void BM_RunCatRoundTrip(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  const Command cmd{.argv = {"cat"}};
  for (auto _ : state) benchmark::DoNotOptimize(run(cmd, input));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RunCatRoundTrip)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel::rt

BENCHMARK_MAIN();
