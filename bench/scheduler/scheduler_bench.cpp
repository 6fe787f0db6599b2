// One mail pass of the background round into the 100k corpus index: the
// sweep over one connected mailbox whose source lists 1,000 new messages,
// answers 200 body fetches and a flag refresh of 20,000 messages, followed
// by the chain rebuild, with a ledger of 10k obligations: first with no chain
// rows and every obligation under an old id (the first rebuild of an index),
// then with the chains and ledger as an earlier pass left them.
//
// A probe thread takes the Store's writer lock over and over while the pass
// runs; its longest wait ("lock_wait_max_s") is the longest any other store
// operation waited for the pass, and "held_by" names the step of the pass
// that was under way when that wait began (1 listing and storing, 2
// classification, 3 bodies, 4 flags, 5 chain rebuild, 6 cursor and the
// sweep's settings); "wait_<step>_s" is the longest wait that began in each
// step. The pass's wall time is the benchmark's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ingest/events.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "scheduler/mailboxes.h"
#include "scheduler/seams.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

constexpr std::size_t kListed = 1'000;
constexpr std::size_t kFlags = 20'000;

std::atomic<int> g_step{0};

// The mailbox: new mail, any body asked for, and flags of the stored mail.
class CorpusSource final : public ingest::MailSource {
 public:
  explicit CorpusSource(std::vector<std::string> flagged) : flagged_(std::move(flagged)) {}

  Result<ingest::Listing> list_new(const std::optional<std::string>&, std::stop_token) override {
    g_step = 1;
    ingest::Listing l;
    l.cursor = "bench";
    for (std::size_t i = 0; i < kListed; ++i)
      l.messages.push_back(store::NewMessage{
          .id = fmt::format("bench-new-{}", i),
          .account = bench::account_id(0),
          .thread_id = fmt::format("bench-thread-{}", i / 3),
          .subject = fmt::format("New topic {}", i / 3),
          .from_email = fmt::format("sender{}@partner.example", i % 97),
          .received_at = *store::ReceivedAt::parse(fmt::format("2026-03-01T10:{:02}:{:02}Z", i / 60 % 60, i % 60)),
          .snippet = "a few words about the new topic"});
    return l;
  }
  Result<std::optional<ingest::FetchedBody>> fetch_body(std::string_view, std::stop_token) override {
    g_step = 3;
    return std::optional(ingest::FetchedBody{.to = {bench::owner_address(0)}, .text = "The body of the message."});
  }
  Result<std::optional<ingest::FlagRefresh>> refresh_flags(std::string_view, const std::optional<std::string>&,
                                                           std::stop_token) override {
    g_step = 4;
    ingest::FlagRefresh r{.sweep = "done"};
    for (std::size_t i = 0; i < flagged_.size(); ++i) r.flags.push_back({flagged_[i], i % 2 == 0, i % 7 == 0});
    return std::optional(std::move(r));
  }
  // Nothing to refresh; the chain rebuild comes next.
  Result<std::optional<ingest::ListMarkRefresh>> refresh_list_marks(std::string_view,
                                                                    const std::optional<std::string>&,
                                                                    std::stop_token) override {
    g_step = 5;
    return std::optional<ingest::ListMarkRefresh>{};
  }

 private:
  std::vector<std::string> flagged_;
};

class LockProbe {
 public:
  explicit LockProbe(store::Store& store)
      : thread_([this, &store](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const int step = g_step.load();
            const auto t0 = std::chrono::steady_clock::now();
            { auto guard = store.lock(); }
            const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (waited > longest_) {
              longest_ = waited;
              step_ = step;
            }
            if (step >= 0 && step < kSteps) by_step_[step] = std::max(by_step_[step], waited);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  static constexpr int kSteps = 7;

  std::pair<double, int> longest() {
    thread_.request_stop();
    thread_.join();
    return {longest_, step_};
  }
  // After longest(): the longest wait that began in each step.
  const std::array<double, kSteps>& by_step() const { return by_step_; }

 private:
  double longest_ = 0;
  int step_ = 0;
  std::array<double, kSteps> by_step_{};
  std::jthread thread_;
};

void BM_MailPass(benchmark::State& state) {
  keychain::ScopedBackend keychain{std::make_shared<platform::MemorySecretBackend>()};
  (void)keychain::write(ingest::secrets::kMailService, "bench", "pw");
  double worst = 0;
  int worst_step = 0;
  std::array<double, LockProbe::kSteps> worst_by_step{};
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = bench::WorkCopy::of(bench::default_corpus());
    if (!copy) throw std::runtime_error(copy.error());
    auto store = store::Store::open(copy->path());
    if (!store) throw std::runtime_error(store.error());
    std::vector<std::string> flagged;
    {
      auto guard = store->lock();
      if (!guard) throw std::runtime_error(guard.error());
      auto s = guard->conn().exec(
          "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
          "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed, due_at_source) "
          "SELECT 'ob-' || rowid, account, chain_id, 'Reply about ' || COALESCE(subject, ''), 'quote', id, "
          "'owner0@corpus.example', 'me', 0.8, received_at, received_at, 'directly', 'none' "
          "FROM messages WHERE rowid % 10 = 0");
      if (!s) throw std::runtime_error(s.error());
      auto st = guard->conn().prepare(fmt::format("SELECT id FROM messages ORDER BY rowid LIMIT {}", kFlags));
      if (!st) throw std::runtime_error(st.error());
      (void)st->rows([&](const store::Stmt& r) { flagged.push_back(r.text(0).value_or("")); });
    }
    // Arg 1: the index as an earlier pass left it, chains built and the
    // ledger aligned; arg 0: the first rebuild writes every chain row and
    // re-keys every obligation.
    if (state.range(0) == 1) {
      if (auto r = store::reindex_chains(*store); !r) throw std::runtime_error(r.error());
    }
    auto added = store::add_mail_account(*store, store::MailAccount{.id = bench::account_id(0),
                                                                    .provider = "imap",
                                                                    .address = bench::owner_address(0),
                                                                    .auth_ref = "bench",
                                                                    .created_at = "2026-01-01T00:00:00.000Z"});
    if (!added) throw std::runtime_error(added.error());
    scheduler::Seams seams = scheduler::default_seams();
    seams.imap_source = [&flagged](const store::MailAccount&, std::string,
                                   ingest::ImapServer) -> std::unique_ptr<ingest::MailSource> {
      return std::make_unique<CorpusSource>(flagged);
    };
    scheduler::ScopedSeams scoped(std::move(seams));
    g_step = 0;
    state.ResumeTiming();

    LockProbe probe(*store);
    auto sweep = scheduler::sync_every_mailbox(*store, [](const ingest::SyncEvent& e) {
      if (std::holds_alternative<ingest::SyncEvent::Page>(e.value)) g_step = 2;
      if (std::holds_alternative<ingest::SyncEvent::Chains>(e.value)) g_step = 6;
    });
    const auto [longest, step] = probe.longest();

    state.PauseTiming();
    if (!sweep) throw std::runtime_error(sweep.error());
    if (!sweep->troubles.empty()) throw std::runtime_error(sweep->troubles.front());
    if (longest > worst) {
      worst = longest;
      worst_step = step;
    }
    for (int k = 0; k < LockProbe::kSteps; ++k) worst_by_step[k] = std::max(worst_by_step[k], probe.by_step()[k]);
    state.counters["inserted"] = static_cast<double>(sweep->reports.at(0).inserted);
    state.counters["bodies"] = static_cast<double>(sweep->reports.at(0).bodies_fetched);
    state.counters["flags_changed"] = static_cast<double>(sweep->reports.at(0).flags_changed);
    state.ResumeTiming();
  }
  state.counters["lock_wait_max_s"] = worst;
  state.counters["held_by"] = worst_step;
  static constexpr const char* kNames[] = {"start", "store", "classify", "bodies", "flags", "rebuild", "cursor"};
  for (int k = 1; k < LockProbe::kSteps; ++k) state.counters[fmt::format("wait_{}_s", kNames[k])] = worst_by_step[k];
}
BENCHMARK(BM_MailPass)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
