// Ageing one namespace and the one-time-code scrub over the generated corpus
// of 100k messages, with a ledger of 20k obligations in one namespace (5k of
// them owed by a machine; with the corpus's machine and list mail as their
// evidence, about 13k retire) and 200k extraction rows, a tenth of them
// holding a four-digit run (half of those a code the scrub rewrites).
//
//   BM_AgeNamespace   age_silent_obligations over the namespace (its same-ask
//                     collapse and scrub included), the rulings removed
//                     between runs; counters: examined, retired
//   BM_NeverWhy       the guard rules alone over the 20k candidates' texts,
//                     per candidate
//   BM_Scrub          the scrub over the 200k extraction rows, the codes put
//                     back between runs; counter: rewritten
// The store benchmarks also report the longest the writer's lock was held,
// as the longest wait of a second thread taking it in a loop meanwhile.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/ledger/ageing.h"
#include "store/ledger/scrub.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/lock_probe.h"
#include "support/index/conversations.h"

namespace ovel {
namespace {

constexpr std::string_view kNow = "2026-03-01T09:00:00.000Z";
// Long enough that no conversation of the corpus is silent or old: what
// retires is what the rules reject.
constexpr std::int64_t kSilentDays = 400;

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

constexpr std::string_view kPutCodesBack =
    "UPDATE extractions SET action_text = 'Use code ' || (100000 + rowid) || ' to sign in' "
    "WHERE rowid % 20 = 0";

struct World {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

void write_ledger(store::Store& store) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  store::Conn& conn = guard->conn();
  auto tx = store::Tx::write(conn);
  if (!tx) throw std::runtime_error(tx.error());
  must(conn.exec(
      "INSERT OR IGNORE INTO chains (id, account, key, title, message_count, first_message_at, last_message_at) "
      "SELECT chain_id, account, chain_id, MIN(subject), COUNT(*), MIN(received_at), MAX(received_at) "
      "FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id"));
  must(conn.exec(
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, due_at_source, confidence, first_seen_at, last_seen_at, addressed) "
      "SELECT lower(hex(randomblob(32))), account, chain_id, 'Reply about ' || subject || ' ' || rowid, "
      "'Could you reply about it by the end of the week, please?', id, "
      "CASE WHEN rowid % 20 = 0 THEN 'noreply@shop.example' ELSE 'owner0@corpus.example' END, "
      "'me', 'none', 0.8, received_at, received_at, 'directly' FROM messages WHERE rowid % 5 = 0"));
  must(conn.exec(
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, at) "
      "SELECT id, 'open', 'ovel', NULL, first_seen_at FROM obligations"));
  must(conn.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
      "INSERT INTO extractions (account, chain_id, action_text, evidence_quote, accepted, guard, model, at) "
      "SELECT 'acct-0', 'chain-' || (i % 5000), "
      "CASE WHEN i % 10 = 0 THEN 'Ship order 4821 to the warehouse' ELSE 'Reply about the venue' END, "
      "'Could you reply about it?', 1, NULL, 'gemma3:4b', '2026-02-01T09:00:00.000Z' FROM n"));
  must(conn.exec(kPutCodesBack));
  must(tx->commit());
}

World& world() {
  static World w = [] {
    World out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    write_ledger(*out.store);
    return out;
  }();
  return w;
}

void BM_AgeNamespace(benchmark::State& state) {
  World& w = world();
  store::Aged aged;
  double hold = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(*w.store, "DELETE FROM obligation_decisions WHERE housekeeping = 1");
    state.ResumeTiming();
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
                      auto r = store::age_silent_obligations(*w.store, text::AccountId(bench::account_id(0)),
                                                             kSilentDays, kNow);
                      if (!r) throw std::runtime_error(r.error());
                      aged = *r;
                    }));
  }
  state.counters["examined"] = static_cast<double>(aged.examined);
  state.counters["retired"] = static_cast<double>(aged.retired);
  state.counters["longest_hold_ms"] = hold;
}

struct Texts {
  std::string quote, action, debtor, sender, noise_class, subject;
};

void BM_NeverWhy(benchmark::State& state) {
  World& w = world();
  std::vector<Texts> rows;
  {
    auto reader = w.store->read();
    if (!reader) throw std::runtime_error(reader.error());
    auto st = reader->conn().prepare(
        "SELECT o.evidence_quote, o.action_text, o.owed_by, m.from_email, COALESCE(m.noise_class, ''), "
        "COALESCE(m.subject, '') FROM obligations o LEFT JOIN messages m ON m.id = o.evidence_message_id");
    if (!st) throw std::runtime_error(st.error());
    must(st->rows([&](const store::Stmt& r) -> Status {
      rows.push_back({r.text(0).value_or(""), r.text(1).value_or(""), r.text(2).value_or(""), r.text(3).value_or(""),
                      r.text(4).value_or(""), r.text(5).value_or("")});
      return {};
    }));
  }
  const noise::Owner owner{bench::owner_address(0)};
  std::size_t reasons = 0;
  for (auto _ : state) {
    reasons = 0;
    for (const Texts& t : rows) {
      const auto why = store::Never::why({.evidence_quote = t.quote,
                                          .action_text = t.action,
                                          .debtor = t.debtor,
                                          .evidence_sender = t.sender,
                                          .evidence_noise_class = t.noise_class},
                                         t.subject, owner);
      reasons += why.has_value();
    }
    benchmark::DoNotOptimize(reasons);
  }
  state.counters["with_reason"] = static_cast<double>(reasons);
  state.counters["per_candidate"] = benchmark::Counter(static_cast<double>(rows.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_Scrub(benchmark::State& state) {
  World& w = world();
  std::uint64_t rewritten = 0;
  double hold = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(*w.store, kPutCodesBack);
    state.ResumeTiming();
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
                      auto r = store::scrub_one_time_codes(*w.store, text::AccountId(bench::account_id(0)));
                      if (!r) throw std::runtime_error(r.error());
                      rewritten = *r;
                    }));
  }
  state.counters["rewritten"] = static_cast<double>(rewritten);
  state.counters["longest_hold_ms"] = hold;
}

BENCHMARK(BM_AgeNamespace)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeverWhy)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrub)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
