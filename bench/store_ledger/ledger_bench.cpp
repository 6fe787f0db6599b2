// The ledger's reads over the generated corpus of 100k messages in one
// account, with a ledger of 20k obligations and 60k decisions: the whole
// ledger of the account, the ledger cut to its first 50 entries (with and
// without the settled ones), one
// obligation by id, and the filing run's read of its standing filings.
//
// The ledger is written into a private copy of the corpus: a chain row for
// every conversation, an obligation for every fifth message (its id the
// fingerprint of its chain and action, 40% of them dated around the corpus's
// end), three decisions each (the triage write's "open", then "done" by the
// assistant for a quarter and the founder's "not owed" for a seventh), and
// 2,000 promotions to tasks: 1,200 filed by the assistant (80 of them undone
// since, their promotion cleared), 400 linked, 400 promoted by the founder.
// Each figure to read is the median of the repetitions.
//
// The ledger screen's commands (ledger_page per view, ledger_counts,
// filing_kinds) are also timed through the dispatcher, from invoke to the
// answer as JSON text, over a second connection set on the same copy: what
// the command adds to the store's read is the argument reading, the index
// guard and the JSON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <future>
#include <memory>

#include "app/application.h"
#include "app/dispatch.h"
#include "commands/ledger.h"
#include "obligations/identity.h"
#include "store/index.h"
#include "store/ledger/detail.h"
#include "store/ledger/entries.h"
#include "store/ledger/filing_asks.h"
#include "store/ledger/filings.h"
#include "store/ledger/pages.h"
#include "store/mail/correspondents.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

struct Ledger {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
  std::vector<text::ObligationId> ids;
};

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

// Obligations for every fifth message, with their promotions and filings.
void write_obligations(store::Conn& conn, std::vector<text::ObligationId>& ids) {
  auto messages = conn.prepare(
      "SELECT id, account, chain_id, subject, from_email, received_at FROM messages WHERE rowid % 5 = 0 "
      "ORDER BY rowid");
  if (!messages) throw std::runtime_error(messages.error());
  auto insert = conn.prepare(
      "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
      "ball_in_court, due_raw, due_at, due_at_source, confidence, first_seen_at, last_seen_at, promoted_task_id, "
      "promoted_at, addressed) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
      "CASE WHEN ?9 IS NULL THEN NULL ELSE strftime('%Y-%m-%dT23:59:59.000Z', ?10, '+3 days') END, "
      "CASE WHEN ?9 IS NULL THEN 'none' ELSE 'weekday' END, 0.8, ?10, ?10, ?11, ?12, 'directly')");
  if (!insert) throw std::runtime_error(insert.error());
  auto file = conn.prepare(
      "INSERT INTO task_filings (task_id, obligation_id, filed_by, filed_version, at, undone_at, undone_reason) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (!file) throw std::runtime_error(file.error());
  constexpr std::array kBalls = {"me", "them", "shared"};
  std::size_t i = 0;
  must(messages->rows([&](const store::Stmt& row) -> Status {
    const std::string chain = row.text(2).value_or("");
    const std::string action = fmt::format("Reply about {} ({})", row.text(3).value_or(""), i);
    const std::string at = row.text(5).value_or("");
    text::ObligationId id(obligations::fingerprint(chain, action));
    // Every tenth obligation is on a task; of those, by turns: three filed
    // by the assistant, one linked, one promoted by the founder.
    std::optional<std::string> task;
    std::optional<std::string> filed_by;
    bool undone = false;
    if (i % 10 == 0) {
      const std::size_t turn = (i / 10) % 5;
      task = fmt::format("task-{}", i);
      filed_by = turn < 3 ? "ovel" : turn == 3 ? "ovel_link" : "person";
      undone = turn < 3 && (i / 10) % 25 == 0;
    }
    const bool promoted = task && !undone;
    insert->reset();
    insert->bind_all(id.view(), row.text(1).value_or(""), chain, action, "Could you reply about it?",
                     row.text(0).value_or(""), row.text(4).value_or(""), kBalls[i % kBalls.size()],
                     i % 5 < 2 ? std::optional<std::string>("by Friday") : std::nullopt, at,
                     promoted ? task : std::nullopt, promoted ? std::optional<std::string>(at) : std::nullopt);
    if (auto s = insert->run(); !s) return s;
    if (task) {
      file->reset();
      file->bind_all(*task, id.view(), *filed_by,
                     *filed_by == "ovel" ? std::optional<std::string>("v1") : std::nullopt, at,
                     undone ? std::optional<std::string>(at) : std::nullopt,
                     undone ? std::optional<std::string>("person") : std::nullopt);
      if (auto s = file->run(); !s) return s;
    }
    ids.push_back(std::move(id));
    ++i;
    return {};
  }));
}

Ledger& ledger() {
  static Ledger l = [] {
    Ledger out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    auto guard = out.store->lock();
    if (!guard) throw std::runtime_error(guard.error());
    store::Conn& conn = guard->conn();
    auto tx = store::Tx::write(conn);
    if (!tx) throw std::runtime_error(tx.error());
    must(conn.exec(
        "INSERT OR IGNORE INTO chains (id, account, key, title, message_count, first_message_at, last_message_at) "
        "SELECT chain_id, account, chain_id, MIN(subject), COUNT(*), MIN(received_at), MAX(received_at) "
        "FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id"));
    write_obligations(conn, out.ids);
    must(conn.exec(
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, at) "
        "SELECT id, 'open', 'ovel', evidence_quote, first_seen_at FROM obligations;"
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
        "SELECT id, CASE WHEN rowid % 4 = 0 THEN 'done' ELSE 'open' END, 'ovel', "
        "strftime('%Y-%m-%dT%H:%M:%fZ', first_seen_at, '+1 day') FROM obligations;"
        "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
        "SELECT id, CASE WHEN rowid % 7 = 0 THEN 'not_owed' ELSE 'open' END, "
        "CASE WHEN rowid % 7 = 0 THEN 'person' ELSE 'ovel' END, "
        "strftime('%Y-%m-%dT%H:%M:%fZ', first_seen_at, '+2 days') FROM obligations;"));
    must(tx->commit());
    must(conn.exec("ANALYZE"));
    return out;
  }();
  return l;
}

template <class R>
bool check(benchmark::State& state, const R& r) {
  if (!r) state.SkipWithError(r.error().c_str());
  return static_cast<bool>(r);
}

// Arguments: include settled (1 or 0), and the limit (0 for every entry).
void BM_Ledger(benchmark::State& state) {
  auto& l = ledger();
  const bool include_settled = state.range(0) == 1;
  const auto limit = state.range(1) == 0 ? SIZE_MAX : static_cast<std::size_t>(state.range(1));
  std::size_t entries = 0;
  for (auto _ : state) {
    auto r = store::ledger(*l.store, text::AccountId(bench::account_id(0)), include_settled, limit);
    if (!check(state, r)) return;
    entries = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetLabel(fmt::format("{}, {}", include_settled ? "settled included" : "open only",
                             limit == SIZE_MAX ? "every entry" : fmt::format("cut to {}", limit)));
}

void BM_ObligationById(benchmark::State& state) {
  auto& l = ledger();
  std::size_t next = 0;
  for (auto _ : state) {
    auto r = store::obligation(*l.store, l.ids[next]);
    if (!check(state, r)) return;
    if (!*r) {
      state.SkipWithError("an obligation of the ledger was not found");
      return;
    }
    next = (next + 7919) % l.ids.size();
    benchmark::DoNotOptimize(r);
  }
}

void BM_OvelFilingsStanding(benchmark::State& state) {
  auto& l = ledger();
  std::size_t filings = 0;
  for (auto _ : state) {
    auto r = store::ovel_filings_standing(*l.store);
    if (!check(state, r)) return;
    filings = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["filings"] = static_cast<double>(filings);
}

// The ledger screen's reads and their parts, one function each.
template <auto Read>
void BM_Screen(benchmark::State& state) {
  auto& l = ledger();
  const text::AccountId account(bench::account_id(0));
  for (auto _ : state) {
    auto r = Read(*l.store, account);
    if (!check(state, r)) return;
    benchmark::DoNotOptimize(r);
  }
}
Result<std::vector<store::LedgerEntry>> page_all(store::Store& s, const text::AccountId& a) {
  return store::ledger_page(s, a, store::LedgerView::all, 0, 50);
}
// The eleventh page, and a page past the 8,000 dated entries, among the
// undated ones: a page walks every entry before it (its standing, and for
// the open ones the kind of its evidence), so it costs more the deeper it is.
Result<std::vector<store::LedgerEntry>> page_all_eleventh(store::Store& s, const text::AccountId& a) {
  return store::ledger_page(s, a, store::LedgerView::all, 500, 50);
}
Result<std::vector<store::LedgerEntry>> page_all_undated(store::Store& s, const text::AccountId& a) {
  return store::ledger_page(s, a, store::LedgerView::all, 7000, 50);
}
Result<store::LedgerCounts> counts(store::Store& s, const text::AccountId& a) { return store::ledger_counts(s, a); }
Result<filing::KindsView> kinds_view(store::Store& s, const text::AccountId& a) { return store::filing_kinds(s, a); }
Result<store::AddressSet> correspondents(store::Store& s, const text::AccountId&) { return store::correspondents(s); }
Result<store::AskKinds> ask_kinds(store::Store& s, const text::AccountId& a) { return store::ask_kinds(s, a); }

double p95(const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
}

void medians(benchmark::internal::Benchmark* b) {
  b->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
void screen(benchmark::internal::Benchmark* b) {
  b->Repetitions(20)->ReportAggregatesOnly(true)->ComputeStatistics("p95", p95)->Unit(benchmark::kMillisecond);
}
struct Discard : app::Outbox {
  void post(app::Json) override {}
};

// The ledger commands bound on a dispatcher over the copy.
struct Dispatched {
  std::shared_ptr<store::Index> index;
  std::shared_ptr<Discard> outbox = std::make_shared<Discard>();
  std::unique_ptr<app::Application> app;
  std::unique_ptr<app::Dispatcher> dispatcher;
};

Dispatched& dispatched() {
  static Dispatched d = [] {
    Dispatched out;
    out.index = std::make_shared<store::Index>(store::Store::open(ledger().copy->path()));
    if (!out.index->is_open()) throw std::runtime_error(out.index->store().error());
    out.app = std::make_unique<app::Application>(out.outbox, app::Application::Hooks{});
    out.app->state().manage(app::Injected::Index, out.index);
    out.dispatcher = std::make_unique<app::Dispatcher>(app::Dispatcher::Options{out.app.get(), out.outbox, {}});
    commands::ledger::bind(*out.dispatcher, *out.app);
    return out;
  }();
  return d;
}

// One call, answered as JSON text: the answer's size, or its failure.
Result<std::size_t> invoke(const std::string& name, const app::Json& args) {
  std::promise<Result<std::size_t>> done;
  auto answered = done.get_future();
  app::Invocation inv;
  inv.name = name;
  inv.args = args;
  inv.reply = [&done](app::Answer a) {
    if (!a) done.set_value(fail(text::dump_json(a.error())));
    else done.set_value(text::dump_json(*a).size());
  };
  if (!dispatched().dispatcher->invoke(std::move(inv))) return fail("not bound: " + name);
  return answered.get();
}

void BM_Command(benchmark::State& state, const char* name, const char* view) {
  app::Json args = {{"account", bench::account_id(0)}};
  if (view) args["view"] = view;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = invoke(name, args);
    if (!check(state, r)) return;
    bytes = *r;
  }
  state.counters["answer_kb"] = static_cast<double>(bytes) / 1024.0;
}

BENCHMARK(BM_Ledger)->Args({1, 0})->Args({1, 50})->Args({0, 50})->Apply(medians);
BENCHMARK(BM_ObligationById)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OvelFilingsStanding)->Apply(medians);
BENCHMARK(BM_Screen<page_all>)->Name("LedgerPage/all/0/50")->Apply(screen);
BENCHMARK(BM_Screen<page_all_eleventh>)->Name("LedgerPage/all/500/50")->Apply(screen);
BENCHMARK(BM_Screen<page_all_undated>)->Name("LedgerPage/all/7000/50")->Apply(screen);
BENCHMARK(BM_Screen<counts>)->Name("LedgerCounts")->Apply(screen);
BENCHMARK(BM_Screen<kinds_view>)->Name("FilingKinds")->Apply(screen);
BENCHMARK(BM_Screen<correspondents>)->Name("Correspondents")->Apply(screen);
BENCHMARK(BM_Screen<ask_kinds>)->Name("AskKinds")->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, ledger_page_mine, "ledger_page", "mine")->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, ledger_page_theirs, "ledger_page", "theirs")->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, ledger_page_all, "ledger_page", "all")->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, ledger_page_decided, "ledger_page", "decided")->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, ledger_counts, "ledger_counts", nullptr)->Apply(screen);
BENCHMARK_CAPTURE(BM_Command, filing_kinds, "filing_kinds", nullptr)->Apply(screen);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
