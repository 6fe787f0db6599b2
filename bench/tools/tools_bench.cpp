// The tool set over the shared generated corpus of 100k messages:
//
//   Assemble:        Toolset::assemble at pipeline with the store open and a
//                    web-search key in gnome-keyring on a private bus, read
//                    from the keyring on every assembly (as the local MCP
//                    server assembles on every request)
//   SearchMail:      dispatch of search_mail for a word most messages hold
//   ListMailPreview: dispatch of list_mail with 100 previews
//   ReadChain:       dispatch of read_chain over a conversation of 60
//                    messages of 50 KB each
//
// Each repetition is one call; read the median and the max (the worst).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "store/store.h"
#include "support/corpus.h"
#include "support/index/conversations.h"
#include "support/keyring.h"
#include "support/temp_home.h"
#include "text/unicode.h"
#include "tools/dispatch.h"
#include "tools/table.h"

namespace ovel {
namespace {

constexpr std::string_view kChain = "bench-chain";

struct Corpus {
  std::optional<bench::WorkCopy> copy;
  std::optional<store::Store> store;
};

store::Store& corpus() {
  static Corpus c = [] {
    Corpus out;
    bench::open_copy(bench::default_corpus(), out.copy, out.store);
    const std::string body(50 * 1024, 'w');
    for (int i = 0; i < 60; ++i)
      testkit::put_mail(*out.store, {.id = fmt::format("bench-{:02}", i),
                                     .chain_id = std::string(kChain),
                                     .account = bench::account_id(0),
                                     .subject = "A long conversation",
                                     .body = body,
                                     .received_at = fmt::format("2026-02-20T10:{:02}:00.000Z", i)});
    return out;
  }();
  return *c.store;
}

std::optional<std::string> keyring_key() {
  auto r = keychain::read("app.ovel.desktop", "brave-search");
  if (!r || !*r) return std::nullopt;
  std::string key(text::trim(**r));
  if (key.empty()) return std::nullopt;
  return key;
}

tools::ToolContext context() {
  tools::ToolContext c;
  c.store = &corpus();
  return c;
}

void BM_Assemble(benchmark::State& state) {
  const tools::ToolContext c = context();
  std::size_t offered = 0;
  for (auto _ : state) {
    const tools::Toolset set = tools::Toolset::assemble(agents::Tier::pipeline, c);
    offered = set.names.size();
    if (!set.offers("search_web")) state.SkipWithError("the key was not read");
    benchmark::DoNotOptimize(set);
  }
  state.counters["tools"] = static_cast<double>(offered);
}

void dispatch(benchmark::State& state, const char* name, const text::Json& arguments) {
  const tools::ToolContext c = context();
  const tools::Toolset set = tools::Toolset::assemble(agents::Tier::pipeline, c);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const tools::Outcome o = tools::dispatch_raw(set, c, name, arguments);
    if (!o.ok) state.SkipWithError(o.text.c_str());
    bytes = o.text.size();
    benchmark::DoNotOptimize(o);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SearchMail(benchmark::State& state) { dispatch(state, "search_mail", {{"query", "invoice"}}); }
void BM_ListMailPreview(benchmark::State& state) {
  dispatch(state, "list_mail", {{"limit", 100}, {"preview", true}});
}
void BM_ReadChain(benchmark::State& state) { dispatch(state, "read_chain", {{"id", kChain}}); }

void per_call(benchmark::internal::Benchmark* b) {
  b->Iterations(1)
      ->Repetitions(51)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::ranges::max_element(v); })
      ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Assemble)->Apply(per_call);
BENCHMARK(BM_SearchMail)->Apply(per_call);
BENCHMARK(BM_ListMailPreview)->Apply(per_call);
BENCHMARK(BM_ReadChain)->Apply(per_call);

}  // namespace
}  // namespace ovel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    ovel::testkit::TempHome home;
    ovel::testkit::Keyring keyring(home);
    ovel::keychain::ScopedBackend scoped(ovel::platform::secret_service_backend());
    if (auto s = ovel::keychain::write("app.ovel.desktop", "brave-search", "  bench-key \n"); !s)
      throw std::runtime_error(s.error());
    ovel::tools::set_web_search_key_reader(&ovel::keyring_key);
    ovel::corpus();  // built before the first measurement
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nothing to measure: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
