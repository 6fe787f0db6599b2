// The sync push: the obligation step's envelopes over a ledger of 20,000
// obligations of every verdict (built, filtered past a cursor in the middle,
// sorted), and one whole run pushing 500 summaries and 500 obligations to
// the fake cloud on loopback (registration, plan check, batches, pull).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "auth/state.h"
#include "auth/tokens.h"
#include "gensync/pass.h"
#include "gensync/push.h"
#include "gensync/sentences.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/mail/chains.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_cloud.h"
#include "support/index/conversations.h"
#include "support/temp_folder.h"

namespace {

using namespace ovel;

// Builds n entries whose ids are 0 to n - 1 out of order: 7919 is prime, so unless n is a multiple
// of it, (i * 7919) % n hits each number once. With n = 20,000 the ids run ob-000000, ob-007919,
// ob-015838, ob-003757, which leaves the sort real work. The product is an int, so n must stay
// below about 271,000.
std::vector<store::LedgerEntry> ledger(int n) {
  const store::Verdict verdicts[] = {store::Verdict::open, store::Verdict::done, store::Verdict::not_owed};
  std::vector<store::LedgerEntry> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    store::LedgerEntry e;
    e.id = text::ObligationId(fmt::format("ob-{:06}", (i * 7919) % n));
    e.action_text = "Send the signed contract and the deck before the board meeting";
    e.evidence_message_id = fmt::format("msg-{}", i);
    e.due_raw = "by Friday";
    e.due_at = "2026-03-06T17:00:00.000Z";
    e.addressed = "direct";
    e.confidence = 0.8;
    e.first_seen_at = "2026-01-01T00:00:00.000Z";
    e.last_seen_at = fmt::format("2026-02-{:02}T{:02}:00:00.000Z", 1 + i % 28, i % 24);
    // The verdict follows i % 3 and the day i / 3, so each verdict is spread over all 28 days.
    // Entry 7 is done, ruled by a person at noon on 3 February; entry 10 has no standing.
    if (i % 10 != 0)  // one in ten has no ruling yet
      e.standing = store::Standing{.verdict = verdicts[i % 3],
                                   .source = i % 2 ? store::Source::person : store::Source::ovel,
                                   .at = fmt::format("2026-02-{:02}T12:00:00.000Z", 1 + (i / 3) % 28)};
    out.push_back(std::move(e));
  }
  return out;
}

void ObligationsAfter(benchmark::State& state) {
  const auto entries = ledger(20'000);
  // The cursor's instant is one that rulings really carry (entry 39 is ruled at 12:00 on 14
  // February), so the ledger holds entries that tie with it on time.
  const gensync::Cursor middle{"2026-02-14T12:00:00.000Z", "ob-010000"};
  std::size_t kept = 0;
  for (auto _ : state) {
    auto out = gensync::obligations_after(entries, middle, true);
    kept = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(ObligationsAfter)->Unit(benchmark::kMillisecond);

void OnePass(benchmark::State& state) {
  // Installed before any token is stored and alive until the function ends, so the sign-in below
  // uses memory in place of the machine's own keychain.
  keychain::ScopedBackend scoped{std::make_shared<platform::MemorySecretBackend>()};
  std::size_t pushes = 0;
  std::uint64_t pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The cloud, the tokens and the store are new in each iteration, so each run starts as a first
    // push and finds nothing already sent.
    testkit::FakeCloud cloud;
    auto here = cloud.point_here();
    auto s = cloud.sign_in();
    (void)auth::store(auth::Tokens{s.access_token, s.refresh_token, auth::now() + 3600, {}});
    auth::AuthState auth;
    bench::TempFolder dir("ovel-bench-gensync");
    auto store = store::Store::open(dir.path() / "index.sqlite3");
    (void)store::sync_set(*store, gensync::kAccountIdKey, "acct");
    // Chain i gets one message, one summary and one open obligation, joined by name: i = 7 gives
    // chain-007, m-chain-007 and ob-007. The rows' account, 'acct', is the id set as the sync
    // account above.
    for (int i = 0; i < 500; ++i) {
      const std::string chain = fmt::format("chain-{:03}", i);
      testkit::put_mail(*store, {.id = "m-" + chain, .chain_id = chain});
      (void)store::set_summary(*store, chain, std::string(600, 's'), "2026-08-13T09:00:00.000Z", "qwen3:8b");
      testkit::writer_exec(
          *store, fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                              "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) "
                              "VALUES ('ob-{0:03}', 'acct', '{1}', 'Send the deck', 'q', 'm-{1}', '', 'me', 0.8, "
                              "'2026-01-01T00:00:00.000Z', '2026-02-01T00:00:00.000Z'); "
                              "INSERT INTO obligation_decisions (obligation_id, verdict, source, at) "
                              "VALUES ('ob-{0:03}', 'open', 'ovel', '2026-02-01T00:00:00.000Z')",
                              i, chain));
    }
    state.ResumeTiming();
    const gensync::SyncRun run = gensync::pass(auth, *store);
    state.PauseTiming();
    if (run.trouble) {
      state.SkipWithError(run.trouble->c_str());
      return;
    }
    pushed = run.pushed;
    // Reset for each run, and each comparison adds 0 or 1, so the counter shows the last run's
    // batches and not a sum over the three.
    pushes = 0;
    for (const auto& r : cloud.requests_to(cloud.api_host())) pushes += r.path == "/v1/sync/push";
    state.ResumeTiming();
  }
  state.counters["pushed"] = static_cast<double>(pushed);
  state.counters["batches"] = static_cast<double>(pushes);
}
BENCHMARK(OnePass)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
