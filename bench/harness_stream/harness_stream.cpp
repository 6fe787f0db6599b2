// How long a line of the local model server's answer takes to become a
// `token` event: a loopback server writes 5,000 lines, one every 100 µs
// (faster than any model writes), each carrying the instant it was written,
// and the round's event sink notes the delay when the line's token reaches
// it. Reported as p50 and p99 in microseconds; the aim is under 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "harness/stream.h"
#include "model/streaming_client.h"
#include "support/http_fake.h"

namespace {

using namespace ovel;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 5'000;

std::int64_t now_ns() { return Clock::now().time_since_epoch().count(); }

void BM_LineToToken(benchmark::State& state) {
  testkit::HttpFake http;
  http.route("POST", "/api/chat", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/x-ndjson", [n = 0](std::size_t, httplib::DataSink& sink) mutable {
      if (n == kLines) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      ++n;
      const std::string line = "{\"message\":{\"role\":\"assistant\",\"content\":\"" + std::to_string(now_ns()) + "\"}}\n";
      return sink.write(line.data(), line.size());
    });
  });
  const std::vector<text::Json> messages = {text::Json{{"role", "user"}, {"content", "hi"}}};
  std::vector<double> delays;  // µs, all iterations
  for (auto _ : state) {
    harness::Events events = [&](const harness::StreamEvent& e) {
      const auto& token = std::get<harness::Token>(e);
      delays.push_back(static_cast<double>(now_ns() - std::stoll(token.text)) / 1000.0);
    };
    auto round = harness::stream::stream_round(model::streaming_client(), harness::stream::Local{}, http.base_url(),
                                               "m", messages, events, std::nullopt, nullptr);
    if (!round) state.SkipWithError(round.error().c_str());
  }
  std::ranges::sort(delays);
  auto at = [&](double q) { return delays.empty() ? 0.0 : delays[static_cast<std::size_t>(q * (delays.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["tokens"] = static_cast<double>(delays.size());
}
BENCHMARK(BM_LineToToken)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
