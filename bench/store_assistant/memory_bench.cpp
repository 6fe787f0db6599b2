// The founder memory's list, which the brief and every chat turn read: 2,000
// live entries of one account spread over the four namespaces, each with a
// log of three rulings (the assistant's observation, the founder's statement,
// a later statement of the assistant's), beside 200 forgotten entries and
// another account's 500. memory_where reads each live entry's log once.
//
// Figures: the whole list, the list of one namespace (a quarter of it), and
// one entry with its details; "entries" is the number listed.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "store/assistant/founder_memory.h"
#include "store/store.h"
#include "support/temp_folder.h"

namespace ovel {
namespace {

// `n` entries of `account` from number `from` on, with three rulings each;
// forgotten ones stamped so.
constexpr std::string_view kEntries =
    "WITH RECURSIVE k(i) AS (SELECT ?2 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < ?2 + ?3) "
    "INSERT INTO memory_entries (id, account, namespace, path, summary, created_at, updated_at, forgotten_at) "
    "SELECT 'e' || i, ?1, ns, ns || '/subject-' || i, 'One line about subject ' || i || ' that the turn carries', "
    "'2026-01-01T00:00:00.000Z', strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || i || ' minutes'), ?4 "
    "FROM (SELECT i, CASE i % 4 WHEN 0 THEN 'you' WHEN 1 THEN 'people' WHEN 2 THEN 'areas' ELSE 'preferences' END "
    "AS ns FROM k)";
constexpr std::string_view kRulings =
    "INSERT INTO memory_decisions (entry_id, state, source, detail, quote, at) "
    "SELECT id, 'observed', 'ovel', 'seen in a thread about ' || path, NULL, created_at FROM memory_entries "
    "UNION ALL SELECT id, 'stated', 'person', 'the founder said so about ' || path, 'Yes, that is right.', "
    "updated_at FROM memory_entries "
    "UNION ALL SELECT id, 'stated', 'ovel', 'confirmed again in mail', NULL, updated_at FROM memory_entries";

struct Memory {
  bench::TempFolder folder{"ovel-bench-memory"};
  std::optional<store::Store> store;
};

Memory& memory() {
  // Built once; removed with its folder when the program ends.
  static std::unique_ptr<Memory> m = [] {
    auto made = std::make_unique<Memory>();
    auto s = store::Store::open(made->folder.path() / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    made->store.emplace(std::move(*s));
    auto guard = made->store->lock();
    if (!guard) throw std::runtime_error(guard.error());
    auto& conn = guard->conn();
    for (auto [account, from, n, forgotten] :
         {std::tuple<const char*, int, int, const char*>{"acct", 0, 2000, nullptr},
          {"acct", 2000, 200, "2026-02-01T00:00:00.000Z"},
          {"other", 5000, 500, nullptr}}) {
      auto made_rows = conn.run(kEntries, account, from, n, forgotten ? std::optional<std::string>(forgotten)
                                                                      : std::optional<std::string>());
      if (!made_rows) throw std::runtime_error(made_rows.error());
    }
    if (auto r = conn.run(kRulings); !r) throw std::runtime_error(r.error());
    return made;
  }();
  return *m;
}

void list(benchmark::State& state, std::optional<std::string_view> ns) {
  Memory& m = memory();
  const text::AccountId account("acct");
  std::size_t entries = 0;
  for (auto _ : state) {
    auto listed = store::memory_where(*m.store, account, ns);
    if (!listed) {
      state.SkipWithError(listed.error().c_str());
      return;
    }
    entries = listed->size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_MemoryWhereAll(benchmark::State& state) { list(state, std::nullopt); }
void BM_MemoryWherePeople(benchmark::State& state) { list(state, "people"); }

void BM_MemoryEntry(benchmark::State& state) {
  Memory& m = memory();
  const text::AccountId account("acct");
  for (auto _ : state) {
    auto e = store::memory_entry(*m.store, account, "people/subject-1001");
    if (!e || !*e) {
      state.SkipWithError(e ? "no entry" : e.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(e);
  }
}

BENCHMARK(BM_MemoryWhereAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWherePeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryEntry)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
