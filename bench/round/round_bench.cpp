// The background round over the generated corpus of 100k messages with a
// chain row for every conversation and 20k obligations (every fifth
// message's, owed by the founder, a twentieth of them by a machine).
//
//   BM_IdleRound   one round with every body bound and nothing due: the due
//                  test of each of the twelve passes in round order (the
//                  brief's gate from its settings included) after every pass
//                  ran a moment ago, no run; CPU time per round
//   BM_AgeBody     the age pass's body while the human sweep is pending (so
//                  it asks to run every round): the sweep's progress and the
//                  ageing's rulings put back between runs; ms per run and the
//                  longest the writer's lock was held meanwhile
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/application.h"
#include "rt/clock.h"
#include "scheduler/age.h"
#include "scheduler/dispatch.h"
#include "scheduler/loop.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"
#include "store/index.h"
#include "store/settings.h"
#include "support/corpus.h"
#include "support/index/conversations.h"
#include "support/lock_probe.h"
#include "text/time.h"

namespace ovel {
namespace {

class Discard final : public app::Outbox {
 public:
  void post(app::Json) override {}
};

struct World {
  std::optional<bench::WorkCopy> copy;
  std::shared_ptr<store::Index> index;
  std::optional<app::Application> app;
  store::Store& store() { return **index->store(); }
};

void write_ledger(store::Store& store) {
  testkit::writer_exec(store,
                       "BEGIN IMMEDIATE;"
                       "INSERT OR IGNORE INTO chains (id, account, key, title, message_count, first_message_at, "
                       "last_message_at) SELECT chain_id, account, chain_id, MIN(subject), COUNT(*), "
                       "MIN(received_at), MAX(received_at) FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id;"
                       "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                       "evidence_message_id, owed_by, ball_in_court, due_at_source, confidence, first_seen_at, "
                       "last_seen_at, addressed) SELECT lower(hex(randomblob(32))), account, chain_id, "
                       "'Reply about ' || subject || ' ' || rowid, "
                       "'Could you reply about it by the end of the week, please?', id, "
                       "CASE WHEN rowid % 20 = 0 THEN 'noreply@shop.example' ELSE 'owner0@corpus.example' END, "
                       "'me', 'none', 0.8, received_at, received_at, 'directly' FROM messages WHERE rowid % 5 = 0;"
                       "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, at) "
                       "SELECT id, 'open', 'ovel', NULL, first_seen_at FROM obligations;"
                       "COMMIT;");
}

// Built once and kept for the process (the application does not move).
World& world() {
  static World* w = [] {
    auto* made = new World;
    World& out = *made;
    auto copy = bench::WorkCopy::of(bench::default_corpus());
    if (!copy) throw std::runtime_error(copy.error());
    out.copy.emplace(std::move(*copy));
    out.index = std::make_shared<store::Index>(store::Store::open(out.copy->path()));
    if (!out.index->is_open()) throw std::runtime_error("the corpus copy did not open");
    out.app.emplace(std::make_shared<Discard>(), app::Application::Hooks{});
    out.app->state().manage(app::Injected::Index, out.index);
    write_ledger(out.store());
    return made;
  }();
  return *w;
}

void BM_IdleRound(benchmark::State& state) {
  World& w = world();
  rt::FakeClock clock{*text::parse_rfc3339("2026-03-01T05:00:00Z")};
  rt::ScopedClock pinned{clock};
  const std::string ran = text::iso_millis(clock.now());
  for (scheduler::Pass p : scheduler::kRoundOrder)
    if (auto s = store::sync_set(w.store(), scheduler::pass_setting(p, "at"), ran); !s)
      throw std::runtime_error(s.error());
  const auto seams = scheduler::seams();
  std::size_t due = 0;
  for (auto _ : state) {
    for (scheduler::Pass p : scheduler::kRoundOrder) {
      if (p == scheduler::Pass::brief) {
        const text::LocalTime now = text::to_local(rt::clock().now(), rt::clock().zone());
        due += scheduler::brief_due(seams->brief_due(w.store(), now), now) ? 1 : 0;
      } else if (auto d = scheduler::due(w.store(), p, *seams); d && *d) {
        ++due;
      }
    }
  }
  if (due != 0) state.SkipWithError("a pass was due");
}

void BM_AgeBody(benchmark::State& state) {
  World& w = world();
  double hold = 0;
  scheduler::PassOutcome outcome;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::writer_exec(w.store(), "DELETE FROM obligation_decisions WHERE housekeeping = 1;"
                                    "INSERT OR REPLACE INTO sync_state (key, value, updated_at) "
                                    "VALUES ('noise.human_swept', '1:0', '2026-03-01T00:00:00.000Z')");
    state.ResumeTiming();
    hold = std::max(hold, bench::longest_hold_ms(w.store(), [&] { outcome = scheduler::age(*w.app, {}, {}); }));
  }
  if (!outcome.ok || !outcome.more) state.SkipWithError(outcome.said.c_str());
  state.counters["longest_hold_ms"] = hold;
}

BENCHMARK(BM_IdleRound)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AgeBody)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
