// The triage run and the ledger upkeep it leans on, over the generated
// corpus of 100k messages in one account with a ledger of 20k obligations,
// 60k decisions and 500 same-ask groups of three asks each.
//
// The ledger is written into a private copy of the corpus: a chain row for
// every conversation, an obligation for every fifth message with three
// decisions each (the triage write's "open", then "done" by the assistant
// for a quarter and the founder's "not owed" for a seventh), and 500 groups
// of three open asks from one sender with one quote and one action on three
// chains, their evidence a day apart. For the run, 15 new conversations of
// 25 human messages each are the newest of the index, and the fake model
// server answers each at once with an empty list.
//
//   BM_TriageRun            one run over the 15 conversations (their
//                           watermarks put back between runs); counters: the
//                           run's ms, the ms of its model calls, the rest
//   BM_RecomputeBall/0      the ball re-derived for the same owner (no row changes)
//   BM_RecomputeBall/1      for owner sets that differ every time (a third of the rows change)
//   BM_CollapseSameAsks     one sweep closing the 1,000 duplicates (limit 2,000),
//                           the closures removed between sweeps
// The upkeep benchmarks also report the longest the writer's lock was held,
// as the longest wait of a second thread taking it in a loop meanwhile.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "obligations/identity.h"
#include "store/ledger/ball.h"
#include "store/ledger/same_ask.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/lock_probe.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "triage/run.h"

namespace ovel {
namespace {

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

constexpr int kGroups = 500;
constexpr int kRunChains = 15;
constexpr int kRunMessages = 25;

struct World {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

// The ledger: obligations, their decisions and the same-ask groups.
void write_ledger(store::Store& store) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  store::Conn& conn = guard->conn();
  auto tx = store::Tx::write(conn);
  if (!tx) throw std::runtime_error(tx.error());
  // The corpus's mail is old news: only the conversations below queue.
  must(conn.exec(
      "INSERT OR IGNORE INTO chains (id, account, key, title, message_count, first_message_at, last_message_at, "
      "extracted_through_at) SELECT chain_id, account, chain_id, MIN(subject), COUNT(*), MIN(received_at), "
      "MAX(received_at), MAX(received_at) FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id"));
  must(conn.exec(
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, due_at_source, confidence, first_seen_at, last_seen_at, addressed) "
      "SELECT lower(hex(randomblob(32))), account, chain_id, 'Reply about ' || subject || ' ' || rowid, "
      "'Could you reply about it?', id, CASE WHEN rowid % 3 = 0 THEN 'owner0@corpus.example' ELSE from_email END, "
      "CASE WHEN rowid % 3 = 0 THEN 'me' ELSE 'them' END, 'none', 0.8, received_at, received_at, 'directly' "
      "FROM messages WHERE rowid % 5 = 0"));
  // The same-ask groups: three asks of one sender on three chains.
  auto senders = conn.prepare(
      "SELECT from_email, group_concat(id, ' ') FROM (SELECT from_email, id FROM messages "
      "WHERE rowid % 5 = 1 AND from_email <> 'owner0@corpus.example' ORDER BY rowid) GROUP BY from_email "
      "HAVING count(*) >= 3 LIMIT ?1");
  if (!senders) throw std::runtime_error(senders.error());
  senders->bind(1, kGroups);
  int group = 0;
  must(senders->rows([&](const store::Stmt& row) -> Status {
    const std::string ids = row.text(1).value_or("");
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
      const std::size_t to = ids.find(' ', from);
      const std::string message = ids.substr(from, to - from);
      from = to + 1;
      const std::string at = fmt::format("2026-02-{:02}T09:00:00.000Z", 1 + k);
      auto n = conn.run(
          "UPDATE messages SET received_at = ?2 WHERE id = ?1", message, at);
      if (!n) return fail(n.error());
      auto m = conn.run(
          "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
          "owed_by, ball_in_court, due_at_source, confidence, first_seen_at, last_seen_at, addressed) "
          "SELECT ?1, account, chain_id, ?2, ?3, id, 'owner0@corpus.example', 'me', 'none', 0.8, ?4, ?4, "
          "'directly' FROM messages WHERE id = ?5",
          fmt::format("same-{}-{}", group, k), fmt::format("Send the signed contract for deal {}", group),
          fmt::format("Could you please send me the signed contract for deal {} this week?", group), at, message);
      if (!m) return fail(m.error());
    }
    ++group;
    return {};
  }));
  must(conn.exec(
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, at) "
      "SELECT id, 'open', 'ovel', evidence_quote, first_seen_at FROM obligations;"
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
      "SELECT id, CASE WHEN rowid % 4 = 0 AND id NOT LIKE 'same-%' THEN 'done' ELSE 'open' END, 'ovel', "
      "strftime('%Y-%m-%dT%H:%M:%fZ', first_seen_at, '+1 day') FROM obligations;"
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
      "SELECT id, CASE WHEN rowid % 7 = 0 AND id NOT LIKE 'same-%' THEN 'not_owed' ELSE 'open' END, "
      "CASE WHEN rowid % 7 = 0 AND id NOT LIKE 'same-%' THEN 'person' ELSE 'ovel' END, "
      "strftime('%Y-%m-%dT%H:%M:%fZ', first_seen_at, '+2 days') FROM obligations;"));
  must(tx->commit());
}

// The conversations the run reads: newer than anything in the corpus.
void add_conversations(store::Store& store) {
  for (int c = 0; c < kRunChains; ++c) {
    for (int m = 0; m < kRunMessages; ++m) {
      testkit::put_mail(store,
                        testkit::StoredMail{
                            .id = fmt::format("run-{}-{}", c, m),
                            .chain_id = fmt::format("run-chain-{}", c),
                            .account = bench::account_id(0),
                            .from_email = m % 2 == 0 ? "ann@partner.example" : bench::owner_address(0),
                            .to_emails = m % 2 == 0 ? bench::owner_address(0) : "ann@partner.example",
                            .subject = fmt::format("Plans {}", c),
                            .body = fmt::format("Message {} of the plans. We went over the venue, the caterer, "
                                                "the dates and the budget, and agreed to meet again next week to "
                                                "settle the rest of the details for the spring event.",
                                                m),
                            .received_at = fmt::format("2026-03-02T{:02}:{:02}:00.000Z", c, m),
                            .direction = m % 2 == 0 ? "in" : "out"});
    }
  }
}

World& world() {
  static World w = [] {
    World out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    write_ledger(*out.store);
    add_conversations(*out.store);
    auto g = out.store->lock();
    if (!g) throw std::runtime_error(g.error());
    must(g->conn().exec("ANALYZE"));
    return out;
  }();
  return w;
}

void BM_TriageRun(benchmark::State& state) {
  World& w = world();
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  testkit::ChatByConversation chat(ollama);
  const noise::Owner owner{bench::owner_address(0)};
  double run_ms = 0;
  double model_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(*w.store, "UPDATE chains SET extracted_through_at = NULL WHERE id LIKE 'run-chain-%'");
    testkit::writer_exec(*w.store, "DELETE FROM facts");
    state.ResumeTiming();
    auto report = triage::run(*w.store, owner, triage::ModelContext{.base = ollama.base_url()}, 15, nullptr,
                              std::string("qwen3:8b"), model::Route::local);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    if (report->read != kRunChains) {
      state.SkipWithError(fmt::format("read {} conversations", report->read).c_str());
      return;
    }
    state.PauseTiming();
    run_ms += static_cast<double>(report->ms);
    model_ms += std::stod(testkit::read_text(*w.store, "SELECT COALESCE(sum(ms), 0) FROM facts "
                                                        "WHERE event = 'model_called'"));
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["run_ms"] = run_ms / n;
  state.counters["model_ms"] = model_ms / n;
  state.counters["outside_model_ms"] = (run_ms - model_ms) / n;
}

void BM_RecomputeBall(benchmark::State& state) {
  World& w = world();
  const bool changing = state.range(0) == 1;
  std::int64_t changed = 0;
  double hold = 0;
  int turn = 0;
  for (auto _ : state) {
    const noise::Owner owner = changing && turn++ % 2 == 1 ? noise::Owner{"someone@else.example"}
                                                            : noise::Owner{bench::owner_address(0)};
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
                      auto r = store::recompute_ball_in_court(*w.store, owner);
                      if (!r) throw std::runtime_error(r.error());
                      changed = *r;
                    }));
  }
  state.counters["changed"] = static_cast<double>(changed);
  state.counters["longest_hold_ms"] = hold;
}

void BM_CollapseSameAsks(benchmark::State& state) {
  World& w = world();
  std::uint64_t closed = 0;
  double hold = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(*w.store, "DELETE FROM obligation_decisions WHERE housekeeping = 1");
    state.ResumeTiming();
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
                      auto r = store::collapse_same_asks(*w.store, text::AccountId(bench::account_id(0)), 2000);
                      if (!r) throw std::runtime_error(r.error());
                      closed = *r;
                    }));
  }
  state.counters["closed"] = static_cast<double>(closed);
  state.counters["longest_hold_ms"] = hold;
}

BENCHMARK(BM_TriageRun)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecomputeBall)->Arg(0)->Arg(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseSameAsks)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
