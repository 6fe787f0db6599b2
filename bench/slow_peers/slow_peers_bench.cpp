// What the window waits for while outside parties hang.
//
//   IndexStatsBesideHungModelCalls: index_stats through the dispatcher, 200
//     times one after another, while 8 calls each of list_models,
//     model_routes and ollama_status wait on a model server that accepts
//     and never answers (their own limits are 30 s and more).
//   McpPingBesideStalledConnections: ping to the local MCP server, 200 times
//     one after another on a kept-alive connection, while 64 connections
//     stay in the middle of their headers and 20 in the middle of their
//     bodies.
//
// Each reports p50_ms, p99_ms and max_ms.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/application.h"
#include "app/auth_state.h"
#include "app/dispatch.h"
#include "commands/index.h"
#include "commands/models.h"
#include "commands/routing.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "store/index.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

// Messages posted to the outbox are dropped, because the benchmarks take their answers from each
// call's own reply or from the HTTP response.
struct Discard : app::Outbox {
  void post(app::Json) override {}
};

void report(benchmark::State& state, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double p) {
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
}

double since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void BM_IndexStatsBesideHungModelCalls(benchmark::State& state) {
  testkit::TempHome home;
  testkit::FakeOllama ollama;
  // Both paths are set to hang, and the address is in the environment, before any model call is
  // invoked, so none of those calls can finish early and leave the measured ones without company.
  ollama.hang("GET", "/api/tags");
  ollama.hang("GET", "/api/version");
  home.set_env("OLLAMA_HOST", ollama.base_url());
  auto outbox = std::make_shared<Discard>();
  app::Application app(outbox, {});
  app.state().manage(app::Injected::Index, std::make_shared<store::Index>(store::Store::open(home.root() / "index.sqlite3")));
  app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
  // The dispatcher holds a pointer to the application, so it is declared after it and destroyed
  // before it.
  app::Dispatcher dispatcher(app::Dispatcher::Options{&app, outbox, {}});
  commands::index::bind(dispatcher, app);
  commands::models::bind(dispatcher, app);
  commands::routing::bind(dispatcher, app);

  // A refused invocation throws, since a caller waiting for its reply would otherwise block for
  // good.
  const auto invoke = [&](const char* name, std::function<void(app::Answer)> reply) {
    app::Invocation inv;
    inv.name = name;
    inv.reply = std::move(reply);
    if (!dispatcher.invoke(std::move(inv))) throw std::runtime_error(name);
  };
  // Leaves 8 * 3 = 24 calls outstanding before timing starts; their answers are ignored.
  for (int i = 0; i < 8; ++i)
    for (const char* slow : {"list_models", "model_routes", "ollama_status"}) invoke(slow, [](app::Answer) {});
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // A promise can be fulfilled only once, so each call gets its own. The reply refers to it by
      // reference, which is why the wait must come before the end of this pass.
      std::promise<void> answered;
      const auto start = Clock::now();
      invoke("index_stats", [&](app::Answer) { answered.set_value(); });
      answered.get_future().wait();
      ms.push_back(since(start));
    }
  }
  report(state, ms);
  // The hung requests are released before the wait for idle; in the other order the wait would
  // last until their own limits or its 60 seconds ran out.
  ollama.http().release();
  dispatcher.wait_idle(std::chrono::seconds(60));
}

// Returns a connected loopback socket that the caller must close.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  return fd;
}

// Expects one send to take all the bytes and treats a short count as failure. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a SIGPIPE that would end the process.
void send_all(int fd, const std::string& bytes) {
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("send");
}

void BM_McpPingBesideStalledConnections(benchmark::State& state) {
  testkit::TempDir dir{"ovel-bench-slow-peers"};
  app::Application app(std::make_shared<Discard>(), {});
  app.state().manage(app::Injected::Index, std::make_shared<store::Index>(store::Store::open(dir.path() / "index.sqlite3")));
  app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
  mcp::serve(app);
  // The dereferences of the port below rely on this check.
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  auto session = mcp::register_session(mcp::Session{.account = "acct"});
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::vector<int> stalled;
  for (int i = 0; i < 64; ++i) {
    stalled.push_back(connect_to(*mcp::port()));
    // Stops inside a header name, with no blank line, so the server is still owed the rest of the
    // headers.
    send_all(stalled.back(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthori");
  }
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(connect_to(*mcp::port()));
    // The headers are complete and carry a real session token, but only 5 of the 40 bytes
    // announced as the body are sent.
    send_all(stalled.back(), fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
                                         "Content-Length: {}\r\n\r\n{}",
                                         session.token, ping.size(), ping.substr(0, 5)));
  }
  httplib::Client client("127.0.0.1", *mcp::port());
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);  // the body does not wait on the head's ACK
  // A ping that gets no answer fails after 60 seconds instead of blocking the run.
  client.set_read_timeout(60, 0);
  const httplib::Headers headers{{"Authorization", "Bearer " + session.token}};
  std::vector<double> ms;
  bool answered = true;
  for (auto _ : state) {
    // The first failure ends the pings but not the outer loop, whose later passes then do nothing.
    // A failed ping adds no sample.
    for (int i = 0; i < 200 && answered; ++i) {
      const auto start = Clock::now();
      auto r = client.Post("/mcp", headers, ping, "application/json");
      answered = r && r->status == 200;
      if (answered) ms.push_back(since(start));
    }
  }
  if (answered) report(state, ms);
  else state.SkipWithError("a ping failed");
  // The stalled sockets stay open until the last ping is measured.
  for (int fd : stalled) ::close(fd);
  // The server keeps the application, which ends with this function.
  mcp::stop();
}

// One iteration already makes 200 calls, so the benchmark's own time is for all 200 together; the
// time of a single call is in the counters.
BENCHMARK(BM_IndexStatsBesideHungModelCalls)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_McpPingBesideStalledConnections)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
