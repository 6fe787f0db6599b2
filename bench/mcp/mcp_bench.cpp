// The local MCP server under the load of several command-line turns at once:
// 8 loopback clients send the same request back to back for 10 s, each on
// its own connection, over an index holding one 60-message conversation
// with 50 KB bodies.
//
//   ToolsList  tools/list (the session's toolset assembled afresh each time);
//   ReadChain  tools/call read_chain of the 60-message conversation.
//
// Each reports p50_ms, p99_ms, requests and reply_kb (the target for
// tools/list is a p99 under 20 ms).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/application.h"
#include "app/auth_state.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "store/index.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/detail.h"
#include "store/mail/message.h"
#include "store/mail/upsert.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

// A single World, built on first use, fills a temporary store, hands its index and an auth state
// to the application, starts the server and registers a session. Both benchmarks then give one
// fixed JSON-RPC body to the load function, which does the timing and reports the counters. The
// state must be in place before serving starts, and the port is awaited before the session is
// registered. The client threads share nothing but the merged latencies, behind a mutex, and two
// atomics.
struct NullOutbox : app::Outbox {
  void post(app::Json) override {}
};

struct World {
  // Declared first and so destroyed last, after the index and application below.
  testkit::TempDir dir{"ovel-bench-mcp"};
  std::shared_ptr<store::Index> index;
  app::Application app{std::make_shared<NullOutbox>(), {}};
  std::optional<mcp::Registered> session;
  std::string chain;
  World() {
    index = std::make_shared<store::Index>(store::Store::open(dir / "index.sqlite3"));
    store::Store& s = **index->store();
    std::vector<store::NewMessage> page;
    // The index doubles as the minute, 10:00 for m0 up to 10:59 for m59. A count above 60 would
    // give an invalid minute, and the parse result is dereferenced unchecked.
    for (int i = 0; i < 60; ++i)
      page.push_back({.id = fmt::format("m{}", i),
                      .account = "acct",
                      .thread_id = "t",
                      .subject = "Plans",
                      .from_email = "ana@example.com",
                      .received_at = store::ReceivedAt(*text::parse_rfc3339(fmt::format("2026-02-01T10:{:02}:00Z", i))),
                      .snippet = "about the plans",
                      .direction = "in"});
    if (!store::upsert_messages(s, page)) throw std::runtime_error("upsert failed");
    const std::string body(50 * 1024, 'w');
    for (const auto& m : page)
      if (!store::set_detail(s, {.id = m.id, .to = {"me@founder.example"}, .server_body_state = "", .body = body}))
        throw std::runtime_error("detail failed");
    if (!store::reindex_chains(s)) throw std::runtime_error("chains failed");
    auto first = store::message(s, "m0");
    // Needs both a successful lookup and a message found; otherwise the id stays empty instead of
    // the constructor throwing.
    chain = first && *first && (*first)->chain_id ? *(*first)->chain_id : "";
    app.state().manage(app::Injected::Index, index);
    app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
    mcp::serve(app);
    // Waits at most 500 times 10 ms, about 5 s. Running out is not an error here; the load
    // function checks the port again and skips the benchmark.
    for (int i = 0; i < 500 && !mcp::port(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    session.emplace(mcp::register_session(mcp::Session{.account = "acct", .tier = agents::Tier::pipeline}));
  }
};
World& world() {
  static World w;
  return w;
}

// One benchmark iteration is a whole 10 s run. The world is fetched before the loop, so building
// it is not timed.
void load(benchmark::State& state, const std::string& body) {
  World& w = world();
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  for (auto _ : state) {
    std::mutex mu;
    std::vector<double> ms;
    std::atomic<std::size_t> bytes{0};
    std::atomic<bool> failed{false};
    // One deadline for all clients, tested only before a request: one begun just in time still
    // finishes and counts.
    const auto until = Clock::now() + std::chrono::seconds(10);
    std::vector<std::thread> clients;
    // Capturing by reference holds because every thread is joined before these locals go out of
    // scope.
    for (int c = 0; c < 8; ++c)
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", *mcp::port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const httplib::Headers headers{{"Authorization", "Bearer " + w.session->token}};
        std::vector<double> mine;
        while (Clock::now() < until) {
          const auto t = Clock::now();
          auto r = client.Post("/mcp", headers, body, "application/json");
          // A failing client stops at once while the others run on to the deadline; the whole run
          // is then skipped.
          if (!r || r->status != 200) {
            failed = true;
            break;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
          // Keeps the size of whichever reply was stored last, not a sum.
          bytes = r->body.size();
        }
        // Samples are merged once per client, so the timed loop takes no lock.
        std::lock_guard lock(mu);
        ms.insert(ms.end(), mine.begin(), mine.end());
      });
    for (auto& t : clients) t.join();
    if (failed) return state.SkipWithError("a request failed");
    std::sort(ms.begin(), ms.end());
    // Takes the sample at index p times n, rounded down and capped at the last: 250 samples at
    // 0.99 give 247.5, so index 247. No samples give 0.
    auto at = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["requests"] = static_cast<double>(ms.size());
    state.counters["reply_kb"] = static_cast<double>(bytes.load()) / 1024.0;
  }
}

void BM_ToolsList(benchmark::State& state) { load(state, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"); }
void BM_ReadChain(benchmark::State& state) {
  // Doubled braces come out of the formatting as single ones; just the inner pair is replaced by
  // the chain id.
  load(state, fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"read_chain",)"
                          R"("arguments":{{"id":"{}"}}}}}})",
                          world().chain));
}

BENCHMARK(BM_ToolsList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadChain)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
