// The Codex event reader over one agent message that grows to 200 KB in
// 2,000 `item.updated` lines, each carrying the whole text so far (as the
// tool writes them), then its completion. Reported: time per line and for
// the whole message. Each line must cost about its own length (the JSON
// read) and never the text already sent again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model/cli/codex_parser.h"
#include "text/json.h"

namespace {

using namespace ovel;

std::vector<std::string> growing_message(std::size_t lines, std::size_t total) {
  const std::size_t step = total / lines;
  std::string text;
  std::vector<std::string> out;
  out.reserve(lines + 1);
  const std::string words = "Here is what you owe this week, and to whom. ";
  for (std::size_t i = 0; i < lines; ++i) {
    while (text.size() < (i + 1) * step) text += words;
    text.resize((i + 1) * step);
    text::Json j = {{"type", "item.updated"},
                    {"item", {{"id", "msg_1"}, {"type", "agent_message"}, {"text", text}}}};
    out.push_back(text::dump_json(j));
  }
  text::Json done = {{"type", "item.completed"}, {"item", {{"id", "msg_1"}, {"type", "agent_message"}, {"text", text}}}};
  out.push_back(text::dump_json(done));
  return out;
}

void BM_CodexGrowingMessage(benchmark::State& state) {
  const auto lines = growing_message(2000, 200'000);
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  for (auto _ : state) {
    codex::Parser p;
    std::size_t tokens = 0;
    for (const auto& l : lines) tokens += p.line(l).size();
    benchmark::DoNotOptimize(tokens);
    benchmark::DoNotOptimize(p.text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["per_line"] = benchmark::Counter(static_cast<double>(lines.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_CodexGrowingMessage)->Unit(benchmark::kMillisecond);

// The strict JSON read of the same lines alone: what the reader costs
// beyond it is the parser's own work.
void BM_JsonReadAlone(benchmark::State& state) {
  const auto lines = growing_message(2000, 200'000);
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& l : lines) n += text::parse_json(l).has_value();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_JsonReadAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
