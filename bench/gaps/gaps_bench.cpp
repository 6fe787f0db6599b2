// The gap run over a generated corpus of 100k messages in 20k conversations
// from 5k senders, end to end: the candidate scan with its classification,
// a memory lookup per named sender and a question filed for each.
//
//   BM_GenerateFirst  every question filed anew (the table emptied between
//                     runs); counters: considered, raised
//   BM_GenerateAgain  the same run with every question there already
// Both report the longest the writer's lock was held meanwhile (the longest
// wait of a second thread taking it in a loop): the scan reads a snapshot,
// so only the filing of one question at a time holds it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "gaps/generate.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/index/conversations.h"
#include "support/lock_probe.h"

namespace ovel {
namespace {

struct World {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

World& world() {
  static World w = [] {
    World made;
    auto corpus = bench::corpus_index(bench::CorpusOptions{.senders = 5'000, .threads = 20'000});
    if (!corpus) throw std::runtime_error(corpus.error());
    bench::open_copy(*corpus, made.copy, made.store);
    return made;
  }();
  return w;
}

const text::AccountId kAccount(bench::account_id(0));

gaps::GapReport run_once(benchmark::State& state, double& longest) {
  Result<gaps::GapReport> report = gaps::GapReport{};
  const double held = bench::longest_hold_ms(*world().store, [&] {
    report = gaps::generate(*world().store, kAccount, noise::Owner{bench::owner_address(0)});
  });
  if (!report) state.SkipWithError(report.error().c_str());
  longest = std::max(longest, held);
  return report ? *report : gaps::GapReport{};
}

void report_counters(benchmark::State& state, const gaps::GapReport& r, double longest) {
  state.counters["considered"] = static_cast<double>(r.considered);
  state.counters["raised"] = static_cast<double>(r.raised);
  state.counters["longest_lock_ms"] = longest;
}

void BM_GenerateFirst(benchmark::State& state) {
  gaps::GapReport last;
  double longest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(*world().store, "DELETE FROM gaps");
    state.ResumeTiming();
    last = run_once(state, longest);
  }
  report_counters(state, last, longest);
}
BENCHMARK(BM_GenerateFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GenerateAgain(benchmark::State& state) {
  double longest = 0;
  gaps::GapReport last = run_once(state, longest);  // files them once, untimed
  longest = 0;
  for (auto _ : state) last = run_once(state, longest);
  report_counters(state, last, longest);
}
BENCHMARK(BM_GenerateAgain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
