// One notification pass over the generated corpus of 100k messages with 500
// classified inbound alerts added after the watermark: every alert is of a
// kind with a settling rule, so each is searched for a later message in its
// thread or from its sender (trimmed and lower-cased, which no index
// covers). The alerts' threads and senders are the corpus's own. Between
// runs the log is emptied and the watermark put back.
//
//   BM_NotifyPass   ms per pass; counters: considered picks, shown, and the
//                   longest the writer's lock was held meanwhile (the
//                   longest wait of a second thread taking it in a loop)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "notify/pass.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/lock_probe.h"
#include "text/time.h"

namespace ovel {
namespace {

constexpr std::size_t kAlerts = 500;
constexpr std::string_view kNow = "2026-03-01T12:00:00.000Z";
constexpr std::array<std::string_view, 5> kSubjects = {"Your payment failed", "Server: API is down",
                                                       "Build failed on main", "Your domain expires in 7 days",
                                                       "New order #1042"};

void must(const Status& s) {
  if (!s) throw std::runtime_error(s.error());
}

struct World {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
  std::string watermark;
};

World& world() {
  static World w = [] {
    World w;
    bench::open_copy(bench::default_corpus(), w.copy, w.store);
    auto guard = w.store->lock();
    if (!guard) throw std::runtime_error(guard.error());
    store::Conn& conn = guard->conn();
    auto highest = conn.scalar<std::int64_t>("SELECT MAX(rowid) FROM messages");
    if (!highest || !*highest) throw std::runtime_error("the corpus has no messages");
    w.watermark = std::to_string(**highest);
    must(conn.exec("UPDATE messages SET noise_class = COALESCE(noise_class, 'human'), "
                   "direction = COALESCE(direction, 'in')"));
    // Each alert copies the thread, account and sender of a corpus message.
    auto insert = conn.prepare(
        "INSERT INTO messages (id, account, thread_id, subject, from_email, from_name, received_at, first_seen_at, "
        "noise_class, direction) SELECT ?1, account, thread_id, ?2, from_email, from_name, ?3, ?3, "
        "'transactional', 'in' FROM messages WHERE rowid = ?4");
    if (!insert) throw std::runtime_error(insert.error());
    for (std::size_t i = 0; i < kAlerts; ++i) {
      const auto at = fmt::format("2026-03-01T{:02}:{:02}:00.000Z", 11 - static_cast<int>(i / 60) % 12, i % 60);
      insert->reset();
      insert->bind_all(fmt::format("alert-{}", i), kSubjects[i % kSubjects.size()], at,
                       static_cast<std::int64_t>(1 + i * 197));
      must(insert->run());
    }
    return w;
  }();
  return w;
}

void BM_NotifyPass(benchmark::State& state) {
  World& w = world();
  const auto now = *text::parse_rfc3339(kNow);
  double hold = 0;
  notify::Report report;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto guard = w.store->lock();
      if (!guard) throw std::runtime_error(guard.error());
      must(guard->conn().exec("DELETE FROM notifications"));
    }
    must(store::sync_set(*w.store, notify::kSeenThroughKey, w.watermark));
    state.ResumeTiming();
    hold = std::max(hold, bench::longest_hold_ms(*w.store, [&] {
      auto r = notify::run(*w.store, notify::Prefs{}, 600, now,
                           [](std::int64_t, const std::string&, const std::string&, const std::string&) { return true; });
      if (!r) throw std::runtime_error(r.error());
      report = *r;
    }));
  }
  state.counters["picks"] = static_cast<double>(report.shown + report.coalesced + report.resolved);
  state.counters["shown"] = static_cast<double>(report.shown);
  state.counters["longest_hold_ms"] = hold;
}

BENCHMARK(BM_NotifyPass)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
