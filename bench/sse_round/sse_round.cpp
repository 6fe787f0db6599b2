// A streamed round's reading as the harness does it (decode, append, cut the
// events out, feed each to the reader) over one 10 MB stream of 20,000
// Anthropic text-delta events, handed over in 1-byte pieces and in random
// pieces of 1 to 4 KiB. The two should cost about the same: the cutter scans
// on from where its last scan stopped instead of the whole buffer again.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "api/round.h"
#include "text/json.h"
#include "text/unicode.h"

namespace {

using namespace ovel;

constexpr std::size_t kEvents = 20'000;
constexpr std::size_t kStreamBytes = 10'000'000;

// Events of about kStreamBytes / kEvents bytes each, with a two-byte
// character in every delta so that pieces split characters too.
const std::string& stream() {
  static const std::string s = [] {
    const std::size_t each = kStreamBytes / kEvents;
    std::string out;
    out.reserve(kStreamBytes + 4096);
    const std::string words = "Here is what you owe this week, caf\u00e9 and all. ";
    for (std::size_t i = 0; i < kEvents; ++i) {
      std::string text;
      while (text.size() + 120 < each) text += words;
      text::Json delta = {{"type", "content_block_delta"},
                          {"index", 0},
                          {"delta", {{"type", "text_delta"}, {"text", text}}}};
      out += "event: content_block_delta\ndata: " + text::dump_json(delta) + "\n\n";
    }
    return out;
  }();
  return s;
}

std::vector<std::size_t> cuts(bool one_byte) {
  std::vector<std::size_t> sizes;
  const std::size_t total = stream().size();
  if (one_byte) return std::vector<std::size_t>(total, 1);
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::size_t> size(1024, 4096);
  for (std::size_t at = 0; at < total;) {
    const std::size_t n = std::min(size(rng), total - at);
    sizes.push_back(n);
    at += n;
  }
  return sizes;
}

void BM_ReadRound(benchmark::State& state) {
  const std::string& s = stream();
  const std::vector<std::size_t> pieces = cuts(state.range(0) == 1);
  std::size_t texts = 0;
  for (auto _ : state) {
    api::SseBuffer buffer;
    text::Utf8Decoder utf8;
    api::RoundReader reader(api::Provider::claude);
    std::size_t at = 0;
    for (std::size_t n : pieces) {
      buffer.append(utf8.feed(std::string_view(s).substr(at, n)));
      at += n;
      for (const std::string& data : api::drain_sse(buffer)) {
        auto fed = reader.feed(data);
        if (fed && *fed) ++texts;
      }
    }
    benchmark::DoNotOptimize(reader.text.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
  state.counters["events"] = static_cast<double>(texts) / static_cast<double>(state.iterations());
  state.counters["pieces"] = static_cast<double>(pieces.size());
}
BENCHMARK(BM_ReadRound)->Arg(1)->Arg(4096)->ArgName("piece")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
