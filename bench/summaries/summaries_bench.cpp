// The summarise run and the era list over the generated corpus of 100k
// messages in 20k threads, each thread made a chain, summarised up to date.
//
//   BM_SummariseRun  summarise::run over 20 chains of 40 messages each (the
//                    newest chains of the index), the fake local model
//                    server answering at once; their watermarks cleared
//                    between runs. Counters: summarised; model_ms, the same
//                    20 calls made bare to the fake; outside_model_ms, the
//                    run's time less that; longest_hold_ms, the longest the
//                    writer's lock was held.
//   BM_ErasList      eras::list over 1,000 eras of the account with 20,000
//                    evidence rows (20 chains each) and one decision each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "eras/eras.h"
#include "model/execute.h"
#include "store/store.h"
#include "summarise_run/run.h"
#include "support/corpus.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/lock_probe.h"

namespace ovel {
namespace {

// Times two operations on one shared index, which the first benchmark to ask for it builds. The
// build copies a cached corpus, derives chains, eras, decisions and evidence from it with SQL in
// one transaction, and then stores the messages of the chains to be summarised. The summarise
// benchmark changes that index, so it clears its own chains' summaries before an iteration, while
// the eras benchmark just lists. Failures in setup and in the measured calls surface as
// exceptions.
constexpr int kChains = 20;
constexpr int kPerChain = 40;
constexpr std::string_view kSummary = "About: the supply deal.\nStanding: terms agreed.\nWaiting on: `nobody`.";
constexpr std::string_view kBody =
    "We agreed the supply terms for next year, the delivery dates for the first batch and the price per unit, and "
    "Ann will send the signed contract once the lawyers have read it.";

// Turns a failed Status into an exception, so the SQL steps below can be written one after another
// without a check at each.
void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

// Members are destroyed in reverse order, so the store closes its connection before the copy
// removes the file under it. Keep `copy` declared first.
struct World {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
  std::size_t chains = 0;
};

// Takes the writer's lock itself, so call it without holding a guard on the same store. The order
// of the inserts matters: decisions are selected from eras, and evidence from chains.
void write_chains_and_eras(store::Store& store) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  store::Conn& conn = guard->conn();
  auto tx = store::Tx::write(conn);
  if (!tx) throw std::runtime_error(tx.error());
  // Every chain summarised up to its last message, as after the pass caught up.
  must(conn.exec(
      "INSERT OR IGNORE INTO chains (id, account, key, title, message_count, first_message_at, last_message_at, "
      "summary, summary_through_at) "
      "SELECT chain_id, account, chain_id, MIN(subject), COUNT(*), MIN(received_at), MAX(received_at), "
      "'About: it.', MAX(received_at) FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id"));
  // The recursive query counts from 0 to 999, which gives the ids era-0000 to era-0999. The
  // evidence insert below builds the same ids with the same format, so the two must change
  // together.
  must(conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
      "INSERT INTO eras (id, account, kind, subject, title, summary, follows_id, created_at) "
      "SELECT printf('era-%04d', i), 'acct-0', 'project', printf('Subject %d', i), printf('Phase %d', i), "
      "'One sentence.', NULL, '2026-01-01T00:00:00.000Z' FROM n"));
  must(conn.exec(
      "INSERT INTO era_decisions (era_id, verdict, source, note, at) "
      "SELECT id, 'inferred', 'ovel', NULL, created_at FROM eras"));
  // Deals the chains out to the eras in turn, by id order. Row 1 goes to era-0000, row 1,000 to
  // era-0999 and row 1,001 to era-0000 again, so an era gets at most 20 chains and no two eras
  // differ by more than one.
  must(conn.exec(
      "INSERT INTO era_evidence (chain_id, era_id, linked_at) "
      "SELECT id, printf('era-%04d', (ROW_NUMBER() OVER (ORDER BY id) - 1) % 1000), '2026-01-01T00:00:00.000Z' "
      "FROM chains WHERE account = 'acct-0' ORDER BY id LIMIT 20000"));
  must(tx->commit());
}

World& world() {
  // A function-local static is initialised once, even with several threads calling. If the lambda
  // throws, the static stays uninitialised and the next call tries again.
  static World w = [] {
    World out;
    bench::CorpusOptions o;
    // Differs from the default thread count, so this corpus has a file name and a cache entry of
    // its own.
    o.threads = 20'000;
    auto corpus = bench::corpus_index(o);
    if (!corpus) throw std::runtime_error(corpus.error());
    bench::open_copy(*corpus, out.copy, out.store);
    // Has to come before the bench messages are stored: the chain insert marks whatever messages
    // it finds as summarised, and the evidence insert links the chains it finds to eras.
    write_chains_and_eras(*out.store);
    // The chains to summarise: newer than anything in the corpus.
    for (int c = 0; c < kChains; ++c) {
      for (int m = 0; m < kPerChain; ++m) {
        // The chain number becomes the hour and the message number the minute: chain 3, message 7
        // is received at 03:07. The times therefore stay valid only while there are at most 24
        // chains of at most 60 messages.
        testkit::put_mail(*out.store, {.id = fmt::format("bench-{}-{}", c, m),
                                       .chain_id = fmt::format("bench-{}", c),
                                       .account = bench::account_id(0),
                                       .subject = "Supply",
                                       .body = std::string(kBody),
                                       .received_at = fmt::format("2026-03-02T{:02}:{:02}:00.000Z", c, m)});
      }
    }
    // Counted after the bench messages are in, for the chains_in_index counter.
    out.chains = std::stoull(testkit::read_text(*out.store, "SELECT COUNT(*) FROM chains"));
    return out;
  }();
  return w;
}

double since_ms(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SummariseRun(benchmark::State& state) {
  World& w = world();
  testkit::FakeOllama ollama({.models = {"gemma3:4b"}, .answer = std::string(kSummary)});
  const std::string base = ollama.base_url();
  const std::optional<std::string> model = "gemma3:4b";
  std::uint64_t summarised = 0;
  double hold = 0, run_ms = 0, model_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The index outlives the iteration and the repetition, so the last run's summaries have to go
    // first. The pattern leaves the corpus chains alone, as their ids begin with the account id.
    testkit::writer_exec(*w.store, "UPDATE chains SET summary = NULL, summary_through_at = NULL WHERE id LIKE 'bench-%'");
    const auto bare = std::chrono::steady_clock::now();
    // The baseline: as many calls as there are chains, one after another and outside the timed
    // part. Taking it off the run's time assumes one model call per chain.
    for (int i = 0; i < kChains; ++i) {
      auto a = model::execute({.prompt = "p", .system = "s", .model = model}, model::Route::local, base, nullptr);
      if (!a) throw std::runtime_error(a.error().message);
    }
    model_ms += since_ms(bare);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    // The whole run happens inside the probe's callback, so run_ms also includes whatever the
    // probe itself costs. The maximum is kept over the iterations, as one long hold matters more
    // here than the average.
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
                      auto r = summarise::run(*w.store, base, model, kChains);
                      if (!r) throw std::runtime_error(r.error());
                      summarised = r->summarised;
                    }));
    run_ms += since_ms(t0);
  }
  // The two times are sums over the iterations and are divided by their number. The hold is a
  // maximum and the summarised count comes from the last iteration, so neither is divided.
  const double n = static_cast<double>(state.iterations());
  state.counters["summarised"] = static_cast<double>(summarised);
  state.counters["model_ms"] = model_ms / n;
  state.counters["outside_model_ms"] = (run_ms - model_ms) / n;
  state.counters["longest_hold_ms"] = hold;
  state.counters["chains_in_index"] = static_cast<double>(w.chains);
}

void BM_ErasList(benchmark::State& state) {
  World& w = world();
  // A fixed instant, so that the listing does not depend on the day the benchmark is run.
  const text::Instant now = *text::parse_rfc3339("2026-03-01T09:00:00Z");
  std::size_t listed = 0;
  for (auto _ : state) {
    auto views = eras::list(*w.store, bench::account_id(0), now);
    if (!views) throw std::runtime_error(views.error());
    listed = views->size();
    // Makes the result count as used, so the compiler cannot drop work whose outcome nobody reads.
    benchmark::DoNotOptimize(views);
  }
  state.counters["eras"] = static_cast<double>(listed);
}

BENCHMARK(BM_SummariseRun)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ErasList)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
