// The sync pass's read of the summaries to push: summaries_to_sync(501)
// over 50k chains whose summaries are all complete, from the empty cursor
// (a first push) and from the middle (a push that resumes), through a
// reader as the pass makes it.
//
// Summaries of about 400 characters, written at 25k instants two chains
// apiece, across two accounts, in an order unrelated to the chain ids. The
// figure is the time per call; "rows" is what one call answered.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "store/assistant/summaries_to_sync.h"
#include "store/sqlite.h"
#include "store/store.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;

constexpr int kChains = 50'000;

constexpr std::string_view kFill =
    "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?1) "
    "INSERT INTO chains (id, account, key, message_count, summary, summary_through_at, summary_model, "
    "summary_updated_at, summarised_count) "
    "SELECT lower(hex(randomblob(16))), CASE WHEN i % 2 = 0 THEN 'acct-a' ELSE 'acct-b' END, 'k' || i, 12, "
    "printf('%.400c', 'x'), '2026-02-01T09:00:00.000Z', 'qwen3:8b', "
    "strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', printf('+%d seconds', (i * 7919) % ?2)), "
    "CASE WHEN i % 3 = 0 THEN NULL ELSE 11 END FROM k";

class Summaries : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State& state) override {
    std::string pattern = (fs::temp_directory_path() / "ovel-bench-assistant-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return state.SkipWithError("cannot make a temp folder");
    dir_ = pattern;
    auto opened = store::Store::open(*dir_ / "index.sqlite3");
    if (!opened) return state.SkipWithError(opened.error().c_str());
    store_.emplace(std::move(*opened));
    auto guard = store_->lock();
    if (!guard) return state.SkipWithError(guard.error().c_str());
    if (auto n = guard->conn().run(kFill, kChains, kChains / 2); !n) return state.SkipWithError(n.error().c_str());
    // The cursor of the middle: the summary in the middle of the push order.
    auto st = guard->conn().prepare(
        "SELECT summary_updated_at, id FROM chains ORDER BY summary_updated_at, id LIMIT 1 OFFSET ?1");
    if (!st) return state.SkipWithError(st.error().c_str());
    st->bind_all(kChains / 2);
    if (auto row = st->step(); !row || !*row) return state.SkipWithError("no middle");
    middle_ = store::SummaryCursor{.updated_at = *st->text(0), .id = *st->text(1)};
  }
  void TearDown(benchmark::State&) override {
    store_.reset();
    std::error_code ec;
    if (dir_) fs::remove_all(*dir_, ec);
  }

 protected:
  void push(benchmark::State& state, const store::SummaryCursor& after) {
    std::size_t rows = 0;
    for (auto _ : state) {
      auto s = store::summaries_to_sync(*store_, after, 501);
      if (!s) return state.SkipWithError(s.error().c_str());
      rows = s->size();
      benchmark::DoNotOptimize(s);
    }
    state.counters["rows"] = static_cast<double>(rows);
  }

  std::optional<fs::path> dir_;
  std::optional<store::Store> store_;
  store::SummaryCursor middle_;
};

BENCHMARK_F(Summaries, FromTheStart)(benchmark::State& state) { push(state, {}); }
BENCHMARK_F(Summaries, FromTheMiddle)(benchmark::State& state) { push(state, middle_); }

}  // namespace
}  // namespace ovel
