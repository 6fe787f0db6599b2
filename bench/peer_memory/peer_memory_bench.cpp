// What one misbehaving peer can make the program hold: the peak resident
// size of the process while one call, or one set of clients, meets a peer
// that never ends its answer or never reads the program's.
//
// The HTTP cases each make one call against a loopback server whose answer
// never ends (the test kit's EndlessBody; 200, or 500 for a refusal), which
// a capped read stops at its cap; the stand-in gives up at 512 MiB, so that
// a read without a cap ends too and shows what it held:
//
//   ListModels         list_models through the dispatcher (the window asks
//                      on every focus)
//   ModelRoutes        model_routes through the dispatcher (the AI settings'
//                      availability check)
//   PassModelCheck     the model check before each pass (localmodel)
//   StreamRefusal      a streamed round answered 500 with a body without end
//   LocalOneShot       the local one-shot answered 500 so
//   VendorOneShot      the vendor one-shot answered 200 so
//   GraphPage          a Microsoft Graph listing whose first page never ends
//   GraphPages         a Microsoft Graph listing of an Inbox without end whose
//                      pages each hold five messages of 2 MiB
//   HostedPage         the hosted mailbox's first page (cloud::emails)
//   RelayAnswer        the cloud relay's answer (the "ovel" route of a
//                      one-shot call): token events without end
//   UpdateDownload     the update's download, a file without end
//
// The MCP cases run the local MCP server and clients on loopback:
//
//   McpPipelining      64 connections without a token send pipelined
//                      requests for 20 s and read none of the answers
//   McpTokenless       256 connections without a token each announce and
//                      send a 2,000,000-byte body and stay open
//   McpTokenHolders/N  N connections with a live token each ask, again and
//                      again, for a message of 8 MiB and read none of the
//                      answers (64 and 256)
//   McpTokenPings      256 connections with a live token pipeline pings
//                      whose id is a text of 2 MB and read nothing
//
// The token cases also report stalled_MiB (resident once every client has
// stopped being read, or after 30 s) and after_MiB (10 s after that, the
// clients still connected).
//
// Each case reports before_MiB (resident before it began), peak_MiB (the
// peak after; the peak is reset first through clear_refs) and grew_MiB.
// Run one case per process (--benchmark_filter=^Name$) for figures that owe
// nothing to the cases before it.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/one_shot.h"
#include "app/application.h"
#include "app/auth_state.h"
#include "app/dispatch.h"
#include "auth/state.h"
#include "auth/tokens.h"
#include "cloud/calls.h"
#include "commands/models.h"
#include "commands/routing.h"
#include "harness/stream.h"
#include "ingest/graph/source.h"
#include "ingest/oauth_ms/endpoints.h"
#include "keychain/keychain.h"
#include "localmodel/mail_model.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "model/local.h"
#include "model/streaming_client.h"
#include "model/execute.h"
#include "platform/memory_secrets.h"
#include "platform/update.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/index.h"
#include "support/endless_body.h"
#include "support/fake_cloud.h"
#include "support/fake_graph.h"
#include "support/fake_vendor.h"
#include "support/peak_memory.h"
#include "support/pipelining_client.h"
#include "support/temp_home.h"
#include "text/time.h"
#include "updater/updater.h"

namespace ovel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kCeiling = std::uint64_t{512} << 20;

using bench::status_mib;

// Runs `call` once between a reset of the peak and its reading.
template <class Call>
void measure(benchmark::State& state, Call call) {
  for (auto _ : state) {
    bench::reset_peak();
    const double before = status_mib("VmRSS");
    const std::string outcome = call();
    const double peak = status_mib("VmHWM");
    state.counters["before_MiB"] = before;
    state.counters["peak_MiB"] = peak;
    state.counters["grew_MiB"] = peak - before;
    state.SetLabel(outcome.substr(0, 120));
  }
}

testkit::EndlessBody::Options endless(int status, std::string opening) {
  return {.status = status, .opening = std::move(opening), .ceiling = kCeiling};
}

struct Discard : app::Outbox {
  void post(app::Json) override {}
};

// One command through a dispatcher with the models' and the routes' areas.
std::string command(const char* name, const std::string& base) {
  testkit::TempHome home;
  home.set_env("OLLAMA_HOST", base);
  auto outbox = std::make_shared<Discard>();
  app::Application app(outbox, {});
  app.state().manage(app::Injected::Index, std::make_shared<store::Index>(store::Store::open(home.root() / "index.sqlite3")));
  app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
  app::Dispatcher dispatcher(app::Dispatcher::Options{&app, outbox, {}});
  commands::models::bind(dispatcher, app);
  commands::routing::bind(dispatcher, app);
  std::promise<std::string> answered;
  app::Invocation inv;
  inv.name = name;
  inv.reply = [&](app::Answer a) { answered.set_value(text::dump_json(a ? *a : a.error())); };
  if (!dispatcher.invoke(std::move(inv))) throw std::runtime_error(name);
  std::string got = answered.get_future().get();
  dispatcher.wait_idle(60s);
  return got;
}

void ListModels(benchmark::State& state) {
  testkit::EndlessBody peer(endless(200, R"({"models":[{"name":")"));
  measure(state, [&] { return command("list_models", peer.base_url()); });
}

void ModelRoutes(benchmark::State& state) {
  testkit::EndlessBody peer(endless(200, R"({"models":[{"name":")"));
  measure(state, [&] { return command("model_routes", peer.base_url()); });
}

void PassModelCheck(benchmark::State& state) {
  testkit::EndlessBody peer(endless(200, R"({"models":[{"name":")"));
  measure(state, [&] {
    auto got = localmodel::installed(peer.base_url());
    return got ? std::string("listed") : got.error();
  });
}

void StreamRefusal(benchmark::State& state) {
  testkit::EndlessBody peer(endless(500, "model runner crashed: "));
  const std::vector<text::Json> messages = {text::Json{{"role", "user"}, {"content", "hi"}}};
  measure(state, [&] {
    auto got = harness::stream::stream_round(model::streaming_client(), harness::stream::Local{}, peer.base_url(), "m",
                                             messages, {}, std::nullopt, nullptr);
    return got ? std::string("answered") : got.error();
  });
}

void LocalOneShot(benchmark::State& state) {
  testkit::EndlessBody peer(endless(500, "model runner crashed: "));
  measure(state, [&] {
    auto got = model::local({.prompt = "P"}, peer.base_url());
    return got ? std::string("answered") : got.error().message;
  });
}

void VendorOneShot(benchmark::State& state) {
  auto secrets = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped(secrets);
  secrets->put("app.ovel.desktop", "anthropic-api-key", "k");
  testkit::FakeVendor vendor;
  auto here = vendor.point_here();
  testkit::EndlessBody peer(endless(200, R"({"content":[{"type":"text","text":")"));
  vendor.http().route("POST", "/v1/messages", peer.handler(vendor.http()));
  measure(state, [&] {
    auto got = api::one_shot(providers::Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
    return got ? std::string("answered") : got.error().message;
  });
}

void GraphPage(benchmark::State& state) {
  testkit::EnvGuard env;
  testkit::FakeGraph graph;
  env.set("OVEL_MS_CLIENT_ID", graph.options().client_id);
  ingest::oauth_ms::ScopedEndpoints here({graph.base_url(), graph.base_url()});
  testkit::EndlessBody peer(endless(200, R"({"value":[{"id":")"));
  graph.http().route("GET", testkit::FakeGraph::delta_path("inbox"), peer.handler(graph.http()));
  auto [access, refresh] = graph.issue_tokens();
  ingest::GraphSource source("acct", "me@contoso.example", {access, refresh, "2026-01-01T00:00:00.000Z"}, {});
  measure(state, [&] {
    auto got = source.list_new(std::nullopt, {});
    return got ? std::string("listed") : got.error();
  });
}

void GraphPages(benchmark::State& state) {
  testkit::EnvGuard env;
  testkit::FakeGraph graph;
  env.set("OVEL_MS_CLIENT_ID", graph.options().client_id);
  ingest::oauth_ms::ScopedEndpoints here({graph.base_url(), graph.base_url()});
  // The pages are made as they are asked for, so that the stand-in holds
  // one at a time; each links to the next.
  const std::string body(std::size_t{2} << 20, 'x');
  const std::string base = graph.base_url() + testkit::FakeGraph::delta_path("inbox");
  graph.http().route(
      "GET", testkit::FakeGraph::delta_path("inbox"), [&](const httplib::Request& req, httplib::Response& res) {
        const std::size_t at = req.has_param("$skiptoken") ? std::stoul(req.get_param_value("$skiptoken")) : 0;
        text::Json page = {{"value", text::Json::array()},
                           {"@odata.nextLink", fmt::format("{}?$skiptoken={}", base, at + 5)}};
        for (std::size_t i = at; i < at + 5; ++i)
          page["value"].push_back({{"id", fmt::format("m{}", i)},
                                   {"from", {{"emailAddress", {{"address", "bo@partner.example"}}}}},
                                   {"receivedDateTime", "2026-02-02T10:00:00Z"},
                                   {"body", {{"contentType", "text"}, {"content", body}}}});
        res.set_content(text::dump_json(page), "application/json");
      });
  auto [access, refresh] = graph.issue_tokens();
  ingest::GraphSource source("acct", "me@contoso.example", {access, refresh, "2026-01-01T00:00:00.000Z"}, {});
  measure(state, [&] {
    auto got = source.list_new(std::nullopt, {});
    return got ? fmt::format("listed {} messages", got->messages.size()) : got.error();
  });
}

void HostedPage(benchmark::State& state) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  env.unset("OVEL_ENV");
  auto secrets = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped(secrets);
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  const auto session = cloud.sign_in();
  if (!auth::store(auth::Tokens{session.access_token, session.refresh_token, auth::now() + 3600, {}}))
    return state.SkipWithError("no session");
  auth::AuthState auth{auth::AuthState::Options{.keychain_wait = 5s}};
  testkit::EndlessBody peer(endless(200, R"({"emails":[{"id":")"));
  cloud.api().route("GET", "/v1/emails", peer.handler(cloud.http()));
  measure(state, [&] {
    auto got = cloud::emails(auth, std::nullopt, 100);
    return got ? std::string("listed") : got.error().message;
  });
}

// The local MCP server over an empty index, for the MCP cases.
struct Served {
  testkit::TempDir dir{"ovel-bench-peer-memory"};
  app::Application app{std::make_shared<Discard>(), {}};
  Served() {
    app.state().manage(app::Injected::Index, std::make_shared<store::Index>(store::Store::open(dir.path() / "index.sqlite3")));
    app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
    mcp::serve(app);
  }
  ~Served() { mcp::stop(); }
};

// `n` connections to the MCP server, each sending `request` again and
// again and reading nothing (testkit::pipeline_without_reading, with
// `patience`), until end() shuts them.
class Crowd {
 public:
  Crowd(int n, const std::string& request, testkit::Millis patience) : request_(request) {
    for (int i = 0; i < n; ++i) fds_.push_back(testkit::connect_loopback(*mcp::port()));
    for (int fd : fds_)
      clients_.push_back(std::async(std::launch::async, [fd, this, patience] {
        return testkit::pipeline_without_reading(fd, request_, std::uint64_t{4} << 30, patience);
      }));
  }
  // How many had ended (closed by the server, or no longer read) by `until`.
  std::size_t ended_by(std::chrono::steady_clock::time_point until) {
    std::size_t ended = 0;
    for (auto& c : clients_)
      if (c.wait_until(until) == std::future_status::ready) ++ended;
    return ended;
  }
  // Shuts and closes every connection; the MiB they sent.
  std::uint64_t end() {
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    std::uint64_t sent = 0;
    for (auto& c : clients_) sent += c.get().sent;
    for (int fd : fds_) ::close(fd);
    return sent >> 20;
  }

 private:
  const std::string request_;
  std::vector<int> fds_;
  std::vector<std::future<testkit::Pipelined>> clients_;
};

void McpPipelining(benchmark::State& state) {
  Served served;
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string request =
      fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                  ping.size(), ping);
  measure(state, [&] {
    Crowd crowd(64, request, testkit::Millis{25'000});
    // 20 s of it, then the clients' own sockets are shut, which ends them.
    const std::size_t closed_by_server = crowd.ended_by(std::chrono::steady_clock::now() + 20s);
    const std::uint64_t sent = crowd.end();
    return fmt::format("{} of 64 closed by the server within 20 s; {} MiB sent", closed_by_server, sent);
  });
}

void McpTokenless(benchmark::State& state) {
  Served served;
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  const std::string head =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n";
  const std::string body(2'000'000, ' ');
  measure(state, [&] {
    std::vector<int> fds;
    for (int i = 0; i < 256; ++i) fds.push_back(testkit::connect_loopback(*mcp::port()));
    std::vector<std::future<testkit::Pipelined>> clients;
    for (int fd : fds)
      clients.push_back(std::async(std::launch::async, [fd, &head, &body] {
        // The head, then the body once (a client refused from its head
        // finds the rest read and dropped, or its connection gone).
        testkit::Pipelined sent = testkit::pipeline_without_reading(fd, head, head.size(), testkit::Millis{5'000});
        if (!sent.closed && !sent.stalled)
          sent = testkit::pipeline_without_reading(fd, body, body.size(), testkit::Millis{5'000});
        return sent;
      }));
    std::uint64_t sent = 0;
    for (auto& c : clients) sent += c.get().sent;
    // Each is answered (refused) once the server has read as much of it as
    // it reads: the figures are taken with every one answered and open.
    std::size_t answered = 0;
    for (int fd : fds) {
      pollfd p{fd, POLLIN, 0};
      answered += ::poll(&p, 1, 30'000) > 0 ? 1 : 0;
    }
    const double held = status_mib("VmRSS");
    for (int fd : fds) ::close(fd);
    return fmt::format("256 open, {} answered, {} MiB of bodies sent, {:.0f} MiB resident with them open", answered,
                       sent >> 20, held);
  });
}

void RelayAnswer(benchmark::State& state) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  env.unset("OVEL_ENV");
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  auto written = cloud.chat_without_end({.ceiling = kCeiling});
  const model::Session session{[](std::stop_token) -> std::expected<std::string, model::Session::Refusal> { return "T"; }};
  measure(state, [&] {
    auto got = model::execute({.prompt = "P"}, model::Route::ovel, "http://127.0.0.1:1", &session);
    return got ? fmt::format("answered {} MiB", got->text.size() >> 20) : got.error().message;
  });
}

void UpdateDownload(benchmark::State& state) {
  testkit::TempDir dir("ovel-bench-update");
  testkit::HttpFake server;
  // Past the download's ceiling, so that the read that stops there shows.
  testkit::EndlessBody peer({.content_type = "application/octet-stream", .ceiling = platform::kMaxDownload * 2});
  server.route("GET", "/files/ovel", peer.handler(server));
  const text::Json manifest = {{"version", "9.0.0"}, {"url", server.url("/files/ovel")}, {"signature", "unsigned"}};
  server.reply("GET", "/manifest/0.22.0", {.status = 200, .body = manifest.dump(), .content_type = "application/json"});
  platform::Updater facility({.endpoint = server.base_url() + "/manifest/{{current_version}}",
                              .pubkey = "unused: the download never gets as far as its check",
                              .target = dir.path() / "ovel",
                              .version = "0.22.0",
                              .allow_loopback = true});
  measure(state, [&] {
    auto done = updater::install(facility, [](const updater::Progress&) {});
    return done ? std::string("installed") : done.error();
  });
}

// A message of 8 MiB in the served index, and the token of a live session.
struct BigMessage {
  std::string token;
  std::optional<mcp::Registered> session;
  explicit BigMessage(store::Store& store) {
    const std::vector<store::NewMessage> page{{.id = "big",
                                               .account = "acct",
                                               .thread_id = "t",
                                               .subject = "Everything",
                                               .from_email = "ana@example.com",
                                               .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-02T10:00:00Z")),
                                               .direction = "in"}};
    if (!store::upsert_messages(store, page)) throw std::runtime_error("upsert");
    if (!store::set_detail(store, {.id = "big", .server_body_state = "available",
                                   .body = std::string(std::size_t{8} << 20, 'w')}))
      throw std::runtime_error("body");
    session.emplace(mcp::register_session(mcp::Session{.account = "acct"}));
    token = session->token;
  }
};

// `n` clients pipeline `body` as POSTs to /mcp with the token and read
// nothing, each until the server has taken nothing of it for 5 s; the
// figures of measure(), and the resident size then and 10 s later.
std::string token_holders(benchmark::State& state, int n, const std::string& token, const std::string& body) {
  const std::string request = fmt::format(
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\n\r\n{}",
      token, body.size(), body);
  Crowd crowd(n, request, testkit::Millis{5'000});
  // Until every client has stopped being read, or 30 s of it (a server that
  // answers each request small goes on reading such a client), then 10 s
  // more with the clients still connected.
  const std::size_t stalled = crowd.ended_by(std::chrono::steady_clock::now() + 30s);
  state.counters["stalled_MiB"] = status_mib("VmRSS");
  std::this_thread::sleep_for(10s);
  state.counters["after_MiB"] = status_mib("VmRSS");
  const std::uint64_t sent = crowd.end();
  return fmt::format("{} clients, {} stopped being read within 30 s, {} MiB sent", n, stalled, sent);
}

void McpTokenHolders(benchmark::State& state) {
  Served served;
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  BigMessage big(**served.app.state().get<store::Index>(app::Injected::Index)->store());
  const std::string read = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_mail",)"
                           R"("arguments":{"id":"big"}}})";
  measure(state, [&] { return token_holders(state, static_cast<int>(state.range(0)), big.token, read); });
}

void McpTokenPings(benchmark::State& state) {
  Served served;
  if (!mcp::port()) return state.SkipWithError("the server did not bind");
  auto session = mcp::register_session(mcp::Session{.account = "acct"});
  const std::string ping = R"({"jsonrpc":"2.0","method":"ping","id":")" + std::string(2'000'000, 'i') + R"("})";
  measure(state, [&] { return token_holders(state, 256, session.token, ping); });
}

BENCHMARK(ListModels)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ModelRoutes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PassModelCheck)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamRefusal)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LocalOneShot)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(VendorOneShot)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphPage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphPages)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HostedPage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(McpPipelining)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(McpTokenless)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RelayAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateDownload)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(McpTokenHolders)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(McpTokenPings)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
