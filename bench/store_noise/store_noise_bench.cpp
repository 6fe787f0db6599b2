// Stored noise classes over a generated 100k-message index: classifying
// every message from scratch in the mail passes' batches of 5000, a full
// human-mail re-sweep in the ledger ageing's budget of 5000, and the two
// forms of the correspondent question they lean on.
//
// Each figure is the time of the store calls alone (manual time): copying
// the corpus and preparing it happen outside it. The longest single call is
// reported as a counter; a classification call holds the lock for its whole
// duration, and a re-sweep call holds it for all but its few settings reads
// and writes, so it bounds the longest hold from above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "noise/owner.h"
#include "store/keys.h"
#include "store/mail/classify.h"
#include "store/mail/correspondents.h"
#include "store/mail/resweep.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

const std::filesystem::path& corpus() { return bench::default_corpus(); }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The corpus's owner writes only to itself; point each sent message at the
// sender of the message after it, so that the founder has correspondents
// (about one in ten senders) and the rules that consult them take both ways.
void give_correspondents(store::Conn& conn) {
  auto done = conn.exec(
      "UPDATE messages SET to_emails = (SELECT m.from_email FROM messages m WHERE m.rowid = messages.rowid + 1) "
      "WHERE direction = 'out'");
  if (!done) throw std::runtime_error(done.error());
}

// A private copy of the corpus, prepared by `prepare` on a connection of its
// own, then opened as the program opens it.
struct Prepared {
  bench::WorkCopy copy;
  store::Store store;
};

template <class F>
std::unique_ptr<Prepared> prepared(benchmark::State& state, F&& prepare) {
  auto copy = bench::WorkCopy::of(corpus());
  if (!copy) {
    state.SkipWithError(copy.error().c_str());
    return nullptr;
  }
  {
    auto conn = store::Conn::open(copy->path().string());
    if (!conn) {
      state.SkipWithError(conn.error().c_str());
      return nullptr;
    }
    prepare(*conn);
  }
  auto s = store::Store::open(copy->path());
  if (!s) {
    state.SkipWithError(s.error().c_str());
    return nullptr;
  }
  // The store goes before the copy's files do.
  return std::make_unique<Prepared>(Prepared{std::move(*copy), std::move(*s)});
}

void BM_ClassifyFromScratch(benchmark::State& state) {
  const noise::Owner owner{bench::owner_address(0)};
  double longest = 0;
  std::uint64_t calls = 0;
  std::uint64_t examined = 0;
  for (auto _ : state) {
    auto p = prepared(state, [](store::Conn& conn) {
      give_correspondents(conn);
      if (auto s = conn.exec("UPDATE messages SET noise_class = NULL, direction = NULL"); !s) {
        throw std::runtime_error(s.error());
      }
    });
    if (!p) return;
    double total = 0;
    for (;;) {
      const auto started = Clock::now();
      auto n = store::classify_messages(p->store, owner, 5000);
      const double took = seconds_since(started);
      if (!n) {
        state.SkipWithError(n.error().c_str());
        return;
      }
      total += took;
      longest = std::max(longest, took);
      ++calls;
      examined += *n;
      if (*n == 0) break;
    }
    state.SetIterationTime(total);
  }
  state.counters["messages"] = benchmark::Counter(static_cast<double>(examined), benchmark::Counter::kAvgIterations);
  state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters["longest_call_ms"] = longest * 1000;
}
BENCHMARK(BM_ClassifyFromScratch)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

// From a fresh start of its progress keys until the rowid sweep has finished
// and the list-mail cycle has come round to its start again.
void BM_FullResweep(benchmark::State& state) {
  double longest = 0;
  std::uint64_t calls = 0;
  std::uint64_t demoted = 0;
  for (auto _ : state) {
    auto p = prepared(state, [](store::Conn& conn) {
      give_correspondents(conn);
      if (auto s = conn.exec("INSERT INTO sync_state (key, value, updated_at) VALUES "
                             "('owner.emails', 'owner0@corpus.example', '2026-03-01T00:00:00.000Z')");
          !s) {
        throw std::runtime_error(s.error());
      }
    });
    if (!p) return;
    double total = 0;
    for (;;) {
      const auto started = Clock::now();
      auto n = store::reclassify_human(p->store, 5000);
      const double took = seconds_since(started);
      if (!n) {
        state.SkipWithError(n.error().c_str());
        return;
      }
      total += took;
      longest = std::max(longest, took);
      ++calls;
      demoted += *n;
      auto pending = store::human_sweep_pending(p->store);
      auto bulk_at = store::sync_get(p->store, store::key::kNoiseHumanBulkAt);
      if (!pending || !bulk_at) {
        state.SkipWithError("cannot read the sweep's progress");
        return;
      }
      if (!*pending && *bulk_at == "0") break;
    }
    state.SetIterationTime(total);
  }
  state.counters["demoted"] = benchmark::Counter(static_cast<double>(demoted), benchmark::Counter::kAvgIterations);
  state.counters["calls"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
  state.counters["longest_call_ms"] = longest * 1000;
}
BENCHMARK(BM_FullResweep)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

// The two forms of the correspondent question, on the whole index: one
// sender asked with wrote_to, and every sender answered by the sets.
class Correspondents : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    p_ = prepared(state, give_correspondents);
  }
  void TearDown(benchmark::State&) override { p_.reset(); }

 protected:
  std::unique_ptr<Prepared> p_;
};

BENCHMARK_DEFINE_F(Correspondents, WroteTo)(benchmark::State& state) {
  if (!p_) return;
  auto guard = p_->store.lock();
  if (!guard) return state.SkipWithError(guard.error().c_str());
  for (auto _ : state) {
    auto w = store::wrote_to(guard->conn(), "Ana17@acme.example");
    if (!w) return state.SkipWithError(w.error().c_str());
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK_REGISTER_F(Correspondents, WroteTo)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Correspondents, Sets)(benchmark::State& state) {
  if (!p_) return;
  auto guard = p_->store.lock();
  if (!guard) return state.SkipWithError(guard.error().c_str());
  for (auto _ : state) {
    auto s = store::correspondent_sets(guard->conn());
    if (!s) return state.SkipWithError(s.error().c_str());
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK_REGISTER_F(Correspondents, Sets)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
