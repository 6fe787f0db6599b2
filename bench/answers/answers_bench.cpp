// Local answers over the shared generated corpus of 100k messages, each one
// question through try_answer (parse, execute, one telemetry fact), as the
// chat asks it:
//
//   Received:        "how many emails did i get today" (the corpus's last day)
//   TopSenders:      "who emails me most" (all time)
//   UnreadList:      "show me my unread mail"
//   ClassBreakdown:  "what kind of mail do i get"
//   ResolveSam:      people::resolve of "sam", eight senders of that name
//   CountFrom:       "how many emails from ana0@acme.example"
//   CountFromDomain: "how many emails from anyone at acme.example"
//   HaveIReplied:    "have i replied to ana0@acme.example yet" (threads_of over all threads)
//   ThreadsWith:     "what threads do i have with ana0@acme.example"
//   AwaitingMyReply: "who's waiting on me" (the last 30 days' threads)
//   ChasedTwice:     "who have i emailed twice with no reply" (90 days, tails)
//   Obligations:     "what is owed" over 10k obligations
//   DueThisWeek:     "what is due this week" over the same ledger
//
// Each repetition is one answer; read the median and the p99.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "answers/answers.h"
#include "answers/people.h"
#include "store/mail/upsert.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/corpus.h"
#include "text/time.h"

namespace ovel {
namespace {

// The corpus's mail ends at 2026-03-01; the founder asks the evening before.
constexpr std::string_view kNow = "2026-02-28T18:00:00.000Z";

// Ten thousand obligations over the corpus's chains, a third of them dated
// around the founder's question, in one transaction.
void add_ledger(store::Store& s) {
  auto guard = s.lock();
  if (!guard) throw std::runtime_error(guard.error());
  auto tx = store::Tx::write(guard->conn());
  if (!tx) throw std::runtime_error(tx.error());
  auto st = guard->conn().prepare(
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, due_at, due_at_source, confidence, first_seen_at, last_seen_at) "
      "VALUES (?1, ?2, ?3, ?4, 'q', ?5, ?6, ?7, ?8, 'explicit', 0.8, ?9, ?9)");
  if (!st) throw std::runtime_error(st.error());
  for (int i = 0; i < 10'000; ++i) {
    const std::optional<std::string> due =
        i % 3 == 0 ? std::optional<std::string>(fmt::format("2026-02-{:02}T09:00:00.000Z", 1 + i % 28)) : std::nullopt;
    st->reset();
    st->bind_all(fmt::format("ob-{}", i), bench::account_id(0), fmt::format("{}|thread:t{}", bench::account_id(0), i),
                 fmt::format("Follow up {}", i), fmt::format("imap:acct-0:INBOX:1:{}", 1 + i * 7),
                 i % 2 ? bench::owner_address(0) : fmt::format("Ana{}@acme.example", i % 2000),
                 i % 2 ? "me" : "them", due, fmt::format("2026-01-{:02}T09:00:00.000Z", 1 + i % 28));
    if (auto r = st->run(); !r) throw std::runtime_error(r.error());
  }
  if (auto c = tx->commit(); !c) throw std::runtime_error(c.error());
}

struct Corpus {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

store::Store& corpus() {
  static Corpus c = [] {
    Corpus out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    // Eight people called Sam, forty messages each, among the corpus's mail.
    std::vector<store::NewMessage> sams;
    for (int p = 0; p < 8; ++p)
      for (int i = 0; i < 40; ++i)
        sams.push_back({.id = fmt::format("sam-{}-{}", p, i),
                        .account = bench::account_id(0),
                        .thread_id = fmt::format("sam-thread-{}", p),
                        .subject = "Catching up",
                        .from_email = fmt::format("sam{}@team{}.example", p, p),
                        .from_name = fmt::format("Sam {}", char('A' + p)),
                        .received_at = store::ReceivedAt(*text::parse_rfc3339(
                            fmt::format("2026-02-{:02}T09:00:00.000Z", 1 + (p + i) % 27))),
                        .direction = "in"});
    auto stored = store::upsert_listing(*out.store, sams);
    if (!stored) throw std::runtime_error(stored.error());
    add_ledger(*out.store);
    return out;
  }();
  return *c.store;
}

const date::time_zone& zone() { return *text::find_zone("Europe/Berlin"); }

void ask(benchmark::State& state, std::string_view question) {
  store::Store& s = corpus();
  const text::Instant now = *text::parse_rfc3339(kNow);
  std::size_t sources = 0;
  for (auto _ : state) {
    auto a = answers::try_answer(s, question, now, zone());
    if (!a || !*a) {
      state.SkipWithError(a ? "no answer" : a.error().c_str());
      return;
    }
    sources = (*a)->sources.size();
  }
  state.counters["sources"] = static_cast<double>(sources);
}

void BM_Received(benchmark::State& state) { ask(state, "how many emails did i get today"); }
void BM_TopSenders(benchmark::State& state) { ask(state, "who emails me most"); }
void BM_UnreadList(benchmark::State& state) { ask(state, "show me my unread mail"); }
void BM_ClassBreakdown(benchmark::State& state) { ask(state, "what kind of mail do i get"); }
void BM_CountFrom(benchmark::State& state) { ask(state, "how many emails from ana0@acme.example"); }
void BM_CountFromDomain(benchmark::State& state) { ask(state, "how many emails from anyone at acme.example"); }

void BM_HaveIReplied(benchmark::State& state) { ask(state, "have i replied to ana0@acme.example yet"); }
void BM_ThreadsWith(benchmark::State& state) { ask(state, "what threads do i have with ana0@acme.example"); }
void BM_AwaitingMyReply(benchmark::State& state) { ask(state, "who's waiting on me"); }
void BM_ChasedTwice(benchmark::State& state) { ask(state, "who have i emailed twice with no reply"); }
void BM_Obligations(benchmark::State& state) { ask(state, "what is owed"); }
void BM_DueThisWeek(benchmark::State& state) { ask(state, "what is due this week"); }

void BM_ResolveSam(benchmark::State& state) {
  store::Store& s = corpus();
  std::size_t candidates = 0;
  for (auto _ : state) {
    auto r = answers::people::resolve(s, {intent::Who::Form::Name, "sam"});
    if (!r) {
      state.SkipWithError(r.error().c_str());
      return;
    }
    if (const auto* several = std::get_if<answers::people::Ambiguous>(&*r)) candidates = several->candidates.size();
  }
  state.counters["candidates"] = static_cast<double>(candidates);
}

double p99(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[std::min(s.size() - 1, static_cast<std::size_t>(static_cast<double>(s.size()) * 0.99))];
}

// One answer per iteration, 100 of them, reported as median and p99.
void per_answer(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(100)->ReportAggregatesOnly(true)->ComputeStatistics(
      "p99", p99);
}

BENCHMARK(BM_Received)->Apply(per_answer);
BENCHMARK(BM_TopSenders)->Apply(per_answer);
BENCHMARK(BM_UnreadList)->Apply(per_answer);
BENCHMARK(BM_ClassBreakdown)->Apply(per_answer);
BENCHMARK(BM_ResolveSam)->Apply(per_answer);
BENCHMARK(BM_CountFrom)->Apply(per_answer);
BENCHMARK(BM_CountFromDomain)->Apply(per_answer);
BENCHMARK(BM_HaveIReplied)->Apply(per_answer);
BENCHMARK(BM_ThreadsWith)->Apply(per_answer);
BENCHMARK(BM_AwaitingMyReply)->Apply(per_answer);
BENCHMARK(BM_ChasedTwice)->Apply(per_answer);
BENCHMARK(BM_Obligations)->Apply(per_answer);
BENCHMARK(BM_DueThisWeek)->Apply(per_answer);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
