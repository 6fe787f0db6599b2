// The reads and upkeep around the mail store on a 100k-message index: sender
// statistics, per-sender reads, mail progress, statistics, housekeeping and
// forgetting one chain (whose VACUUM rewrites the whole file).
//
// The corpus has chain ids on its messages but no chain rows; the fixture
// makes one row per chain, with half of them summarised and read, so that
// mail progress has chains to join.
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "store/mail/forget.h"
#include "store/mail/per_sender.h"
#include "store/mail/progress.h"
#include "store/mail/senders.h"
#include "store/maintenance/housekeeping.h"
#include "store/maintenance/stats.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/corpus.h"

namespace ovel {
namespace {

const std::filesystem::path& corpus() { return bench::default_corpus(); }

// GROUP BY makes one row per chain id, and messages without one are left out. The bare rowid
// belongs to some message of the group, so its remainders spread the states over the chains: rowid
// 6 gives a chain both summarised and extracted, 2 only summarised, 3 only extracted, 1 neither. A
// CASE without ELSE yields NULL, which marks the state as absent. Where a mark is set it equals
// last_message_at, so such a chain is fully caught up.
constexpr std::string_view kChainRows =
    "INSERT INTO chains (id, account, key, message_count, first_message_at, last_message_at, summary, "
    "summary_through_at, summary_updated_at, extracted_through_at, extracted_at) "
    "SELECT chain_id, account, chain_id, COUNT(*), MIN(received_at), MAX(received_at), "
    "CASE WHEN rowid % 2 = 0 THEN 'summary' END, CASE WHEN rowid % 2 = 0 THEN MAX(received_at) END, "
    "CASE WHEN rowid % 2 = 0 THEN MAX(received_at) END, CASE WHEN rowid % 3 = 0 THEN MAX(received_at) END, "
    "CASE WHEN rowid % 3 = 0 THEN MAX(received_at) END "
    "FROM messages WHERE chain_id IS NOT NULL GROUP BY chain_id";

// Google Benchmark calls SetUp and TearDown around each run of a benchmark, outside the timed
// loop. Changes made by one run are therefore gone in the next, but iterations within a run share
// one copy and see each other's writes.
class Periphery : public benchmark::Fixture {
 public:
  // An early return may leave store_ empty. The bodies dereference it only inside their state
  // loop, which makes no iterations once SkipWithError has been called here, so keep such uses
  // inside the loop.
  void SetUp(benchmark::State& state) override {
    // The chain rows, the housekeeping and the forgetting all write, so they work on a private
    // copy and the shared corpus stays as generated.
    auto copy = bench::WorkCopy::of(corpus());
    if (!copy) return state.SkipWithError(copy.error().c_str());
    copy_.emplace(std::move(*copy));
    auto opened = store::Store::open(copy_->path());
    if (!opened) return state.SkipWithError(opened.error().c_str());
    store_.emplace(std::move(*opened));
    // Held until SetUp returns, so the lock is free again when the timed calls start.
    auto guard = store_->lock();
    if (!guard) return state.SkipWithError(guard.error().c_str());
    store::Conn& conn = guard->conn();
    if (auto n = conn.run(kChainRows); !n) return state.SkipWithError(n.error().c_str());
    (void)conn.run("INSERT INTO sync_state VALUES ('account.id', ?1, 'x')", bench::account_id(0));
    // A busy sender, a name fragment and a chain to forget, taken from the corpus.
    sender_ = conn.scalar<std::string>("SELECT from_email FROM messages WHERE direction = 'in' "
                                       "GROUP BY from_email ORDER BY COUNT(*) DESC LIMIT 1")
                  .value_or(std::nullopt)
                  .value_or("");
    // The first word of the sender's name: "Ana Smith" has its space at 4, so three characters are
    // taken, "Ana". Without a space the length is -1 and the result is empty. The two value_or
    // calls turn a failed query and a missing row alike into an empty string.
    name_ = conn.scalar<std::string>("SELECT substr(from_name, 1, instr(from_name, ' ') - 1) FROM messages "
                                     "WHERE from_email = ?1 LIMIT 1", sender_)
                .value_or(std::nullopt)
                .value_or("");
    // Without an "@", find gives npos, and adding 1 wraps to 0, so the whole string is kept.
    domain_ = sender_.substr(sender_.find('@') + 1);
  }
  void TearDown(benchmark::State&) override {
    // The store is open on the copy's files, so it has to close before they go.
    store_.reset();
    copy_.reset();
  }

 protected:
  std::vector<std::string> owner() const { return {bench::owner_address(0)}; }

  // Declared before store_, so that implicit destruction also closes the store first.
  std::optional<bench::WorkCopy> copy_;
  std::optional<store::Store> store_;
  std::string sender_, name_, domain_;
};

// A failure marks the run as an error but does not leave the caller's loop. DoNotOptimize keeps
// the compiler from dropping a result nobody reads.
template <class R>
void keep(benchmark::State& state, const R& r) {
  if (!r) state.SkipWithError(r.error().c_str());
  benchmark::DoNotOptimize(r);
}

BENCHMARK_DEFINE_F(Periphery, TopSendersAllTime)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::top_senders(*store_, std::nullopt, owner(), 10));
}
BENCHMARK_REGISTER_F(Periphery, TopSendersAllTime)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, TopSendersLastWeek)(benchmark::State& state) {
  // Seven days given as literals, not taken from the clock, so the same mail is selected whenever
  // the benchmark runs.
  const store::Window week{"2026-02-22T00:00:00.000Z", "2026-03-01T00:00:00.000Z"};
  for (auto _ : state) keep(state, store::top_senders(*store_, week, owner(), 10));
}
BENCHMARK_REGISTER_F(Periphery, TopSendersLastWeek)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, DistinctSendersLastMonth)(benchmark::State& state) {
  for (auto _ : state) {
    keep(state, store::distinct_senders(*store_, "2026-02-01T00:00:00.000Z", "2026-03-01T00:00:00.000Z", owner()));
  }
}
BENCHMARK_REGISTER_F(Periphery, DistinctSendersLastMonth)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, SenderCandidates)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::sender_candidates(*store_, name_, owner()));
}
BENCHMARK_REGISTER_F(Periphery, SenderCandidates)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, MessagesFromSender)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::messages_from(*store_, sender_, false, std::nullopt, 10));
}
BENCHMARK_REGISTER_F(Periphery, MessagesFromSender)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, CountFromDomain)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::count_from_domain(*store_, domain_, std::nullopt));
}
BENCHMARK_REGISTER_F(Periphery, CountFromDomain)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, WithAttachments)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::with_attachments(*store_, std::nullopt, std::nullopt, 10));
}
BENCHMARK_REGISTER_F(Periphery, WithAttachments)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, MessagesWith)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::messages_with(*store_, sender_, 15));
}
BENCHMARK_REGISTER_F(Periphery, MessagesWith)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, MailProgress)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::mail_progress(*store_, "2026-03-01T09:00:00.000Z"));
}
BENCHMARK_REGISTER_F(Periphery, MailProgress)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(Periphery, Stats)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::stats(*store_));
}
BENCHMARK_REGISTER_F(Periphery, Stats)->Unit(benchmark::kMillisecond);

// Only the first iteration meets the index as SetUp left it; later ones find what the earlier
// calls have already tidied.
BENCHMARK_DEFINE_F(Periphery, Housekeep)(benchmark::State& state) {
  for (auto _ : state) keep(state, store::housekeep(*store_));
}
BENCHMARK_REGISTER_F(Periphery, Housekeep)->Unit(benchmark::kMillisecond);

// Each run forgets another chain; the cost is the VACUUM of the whole file
// and the merge of the full-text index, not the few rows deleted.
BENCHMARK_DEFINE_F(Periphery, ForgetOneChain)(benchmark::State& state) {
  // Starts at 0 in each run, which matches the fresh copy: three iterations forget t0, t1 and t2.
  std::int64_t n = 0;
  for (auto _ : state) {
    keep(state, store::forget_chain(*store_, fmt::format("{}|thread:t{}", bench::account_id(0), n++)));
  }
}
// The fixed count avoids trial runs, each of which would need another copy and more whole-file
// rewrites.
BENCHMARK_REGISTER_F(Periphery, ForgetOneChain)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
