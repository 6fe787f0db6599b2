// The MCP sessions and the local MCP server over loopback HTTP, with a real
// index behind the application: tokens, the bearer rule, bodies refused by
// size and syntax, notifications, the fixed results, and the tools of a
// session with the two this road never offers left out; and a port already
// held, which leaves the program without the server.
#include <httplib.h>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app/application.h"
#include "app/auth_state.h"
#include "mcp/connections.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "store/index.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "fixture/world.h"
#include "support/pipelining_client.h"
#include "text/time.h"

namespace ovel::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using testing::NullOutbox;

TEST(Sessions, EachTokenFindsOnlyItsOwnSession) {
  auto a = register_session(Session{.account = "a"});
  std::optional<Registered> b = register_session(Session{.account = "b"});
  EXPECT_NE(a.token, b->token);
  EXPECT_EQ(a.token.size(), 36u);
  EXPECT_EQ(session_for(a.token)->account, "a");
  EXPECT_EQ(session_for(b->token)->account, "b");
  EXPECT_EQ(session_for(""), std::nullopt);
  std::string upper = a.token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(session_for(upper), std::nullopt);
  const std::string gone = b->token;
  b.reset();
  EXPECT_EQ(session_for(gone), std::nullopt);
  EXPECT_TRUE(session_for(a.token));
  EXPECT_EQ(session_for(a.token)->tier, agents::Tier::pipeline);
}

TEST(Respond, BeforeTheAppIsKnownToolsAreNotReady) {
  auto r = respond(Session{}, "tools/list", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the app is not ready");
  EXPECT_TRUE(respond(Session{}, "ping", nullptr));
}

TEST(Serve, AHeldPortIsOneLineAndNoServer) {
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(held, 1), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  set_bind_port(ntohs(addr.sin_port));

  app::Application app{std::make_shared<NullOutbox>(), {}};
  ::testing::internal::CaptureStderr();
  serve(app);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::close(held);
  EXPECT_TRUE(err.starts_with("mcp: could not bind: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(err.ends_with("\n"));
  EXPECT_EQ(port(), std::nullopt);
  // The program goes on: the sessions and the method table still answer.
  auto s = register_session(Session{.account = "a"});
  EXPECT_EQ(post_mcp("Bearer " + s.token, R"({"jsonrpc":"2.0","id":1,"method":"ping"})").status, 200);
  // The server is the process's: the suite's own starts afresh.
  stop();
  set_bind_port(0);
}

// The application the server keeps is the first one it is given, for the
// life of the process, so the suite shares one.
struct Served : testing::World {
  Served() { serve(app); }
};
Served& world() {
  static Served w;
  return w;
}

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(world().error, "");
    ASSERT_TRUE(port());
  }

  httplib::Result post(std::string body, std::optional<std::string> auth) {
    httplib::Client client("127.0.0.1", *port());
    httplib::Headers headers;
    if (auth) headers.emplace("Authorization", *auth);
    return client.Post("/mcp", headers, body, "application/json");
  }
  json call(const std::string& body) {
    auto r = post(body, "Bearer " + session_.token);
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    return json::parse(r->body);
  }

  Registered session_ = register_session(Session{.account = "acct", .tier = agents::Tier::pipeline});
};

TEST_F(Endpoint, OnlyABearerOfALiveSessionIsAnswered) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  for (std::optional<std::string> auth : {std::optional<std::string>{}, std::optional<std::string>("bearer " + session_.token),
                                          std::optional<std::string>("Bearer  " + session_.token),
                                          std::optional<std::string>("Bearer")}) {
    auto r = post(ping, auth);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401) << auth.value_or("(none)");
    EXPECT_EQ(r->body, "{}");
  }
  // Not JSON; a key given twice; an id nested so deep that echoing it back
  // would exhaust the stack (the program's, a crash). Each is no request,
  // and the server answers the next one.
  const std::string deep = R"({"jsonrpc":"2.0","method":"ping","id":)" + std::string(200'000, '[') +
                           std::string(200'000, ']') + "}";
  for (const std::string& body : {std::string("{"), std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping","method":"x"})"), deep}) {
    auto bad = post(body, "Bearer " + session_.token);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400) << body.substr(0, 80);
    EXPECT_EQ(bad->body, "{}");
  }
  EXPECT_EQ(call(ping)["result"], json::object());
  EXPECT_EQ(post("{", std::nullopt)->status, 401);

  const std::string note = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
  auto noted = post(note, "Bearer " + session_.token);
  EXPECT_EQ(noted->status, 202);
  EXPECT_EQ(noted->body, "");
  EXPECT_EQ(post(note, std::nullopt)->status, 401);

  auto big = post(std::string(kMaxBody + 1, ' '), "Bearer " + session_.token);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  httplib::Client client("127.0.0.1", *port());
  EXPECT_EQ(client.Get("/mcp")->status, 405);
}

// What a request may make the server build is bounded by what requests
// need: an id is echoed whole up to 1 KiB written out, and past that is no
// request; nor is a body of more JSON values than a request holds, refused
// before it is parsed (such a body grows some fifty-fold when it is).
TEST_F(Endpoint, AnIdOrABodyLargerThanARequestNeedsIsNoRequest) {
  // "0,0,…" of n values.
  const auto values = [](int n) {
    std::string v = "0";
    for (int i = 1; i < n; ++i) v += ",0";
    return v;
  };
  const std::string kept(1'000, 'i');
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":")" + kept + R"(","method":"ping"})")["id"], kept);
  struct Case {
    std::string what, body;
    int status;
  } cases[] = {
      {"an id of 2 MB", R"({"jsonrpc":"2.0","id":")" + std::string(2'000'000, 'i') + R"(","method":"ping"})", 400},
      {"an id of 600 values", R"({"jsonrpc":"2.0","method":"ping","id":[)" + values(600) + "]}", 400},
      {"a body of 500,000 values", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[)" + values(500'000) + "]}",
       400},
  };
  for (const Case& c : cases) {
    auto r = post(c.body, "Bearer " + session_.token);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->body, "{}") << c.what;
  }
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":2,"method":"ping"})")["id"], 2);
}

// Where the first request in a buffer ends: after its blank line, its
// Content-Length or its last chunk; what follows is the next request's.
TEST(Framing, AWholeRequestByItsLengthOrItsChunks) {
  using Kind = Connections::Framing::Kind;
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    std::string request;  // whole, or as far as it came
    std::string after;    // bytes of the next request
    Kind kind;
    bool expects = false;
  } cases[] = {
      {"GET /mcp HTTP/1.1\r\nHost: x\r\n\r\n", "GET /", Kind::complete},
      {"GET /mcp HTTP/1.1\nHost: x\n\n", "", Kind::complete},
      {head + "Content-Length: 5\r\n\r\nhello", "POST", Kind::complete},
      {head + "content-length: 5\r\nContent-Length: 5\r\n\r\nhello", "", Kind::complete},
      {head + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n0\r\nTrailer: t\r\n\r\n", "P", Kind::complete},
      {head + "Content-Length: 5\r\n\r\nhel", "", Kind::incomplete},
      {head + "Content-Length: 5\r\nExpect: 100-continue\r\n\r\n", "", Kind::incomplete, true},
      {head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "", Kind::incomplete},
      {head + "Authori", "", Kind::incomplete},
      {head + "Content-Length: 6\r\n\r\n", "", Kind::body_too_large},
      {head + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\n", "", Kind::body_too_large},
      {head + "X: " + std::string(200, 'x') + "\r\n", "", Kind::head_too_large},
      {head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", "", Kind::unreadable},
      {head + "Content-Length: -5\r\n\r\n", "", Kind::unreadable},
      {head + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n", "", Kind::unreadable},
      {head + "Transfer-Encoding: gzip\r\n\r\n", "", Kind::unreadable},
      {head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", "", Kind::unreadable},
      {head + "no colon here\r\n\r\n", "", Kind::unreadable},
      // White space between a field's name and its colon, or before the
      // name (a folded line), would hide the length from this reader and
      // leave the body to be read as the next request.
      {head + "Content-Length : 5\r\n\r\nhello", "", Kind::unreadable},
      {head + "Content-Length\t: 5\r\n\r\nhello", "", Kind::unreadable},
      {head + " Content-Length: 5\r\n\r\nhello", "", Kind::unreadable},
      {head + ": 5\r\n\r\n", "", Kind::unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto f = Connections::frame(c.request + c.after, 100, 5);
    EXPECT_EQ(f.kind, c.kind);
    if (c.kind == Kind::complete) {
      EXPECT_EQ(f.length, c.request.size());
    }
    EXPECT_EQ(f.expects_continue, c.expects);
  }
}

using testkit::connect_loopback;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// What the server sends on `fd` within 10 s: up to the end of a head, or
// (to_close) until it closes the connection.
std::string read_answer(int fd, bool to_close) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while ((to_close || got.find("\r\n\r\n") == std::string::npos) && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}
std::string read_head(int fd) { return read_answer(fd, false); }
std::string read_to_close(int fd) { return read_answer(fd, true); }

std::size_t count_of(std::string_view in, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = in.find(what); at != std::string_view::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

// A listening socket on a free loopback port, for a reader of its own.
rt::UniqueFd listening() {
  rt::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.get(), 16) != 0)
    return rt::UniqueFd();
  return fd;
}

std::uint16_t port_of(const rt::UniqueFd& fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

Handled answer_ok(std::string_view, int) { return {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false}; }

// A client that sends request after request and reads none of the answers
// is not read once its unsent answers pass their cap, and is closed once it
// has taken none of them for the idle time, although it never stopped
// sending: what it costs stays near one request and the cap.
TEST(Connections, AClientThatSendsAndNeverReadsIsNotReadAndThenClosed) {
  rt::UniqueFd listener = listening();
  ASSERT_TRUE(listener);
  const std::uint16_t port = port_of(listener);
  Connections reader(std::move(listener), Connections::Options{.idle_time = 500ms}, answer_ok);
  const int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  const auto sent = testkit::pipeline_without_reading(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 64u << 20, 30s);
  ::close(fd);
  EXPECT_TRUE(sent.closed) << sent.sent << " bytes taken";
  EXPECT_LT(sent.sent, 64u << 20);
}

// Clients that send request after request and read none of the answers
// share one budget with everyone else: past it a reading client's request
// waits, those whose answers have lain untaken for the stall time are
// closed to give their share back, long before the idle time, and the
// reading client is answered.
TEST(Connections, PastTheBudgetAStalledClientGivesWayToOneThatReads) {
  rt::UniqueFd listener = listening();
  ASSERT_TRUE(listener);
  const std::uint16_t port = port_of(listener);
  const std::string megabyte(std::size_t{1} << 20, 'x');
  const auto answer_big = [&](std::string_view, int) {
    return Handled{fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", megabyte.size(), megabyte), false};
  };
  Connections reader(std::move(listener),
                     Connections::Options{.idle_time = 600s,
                                          .max_held = std::size_t{4} << 20,
                                          .per_request = std::size_t{512} << 10,
                                          .stall_time = 300ms},
                     answer_big);
  std::vector<int> stuck;
  std::vector<std::future<testkit::Pipelined>> sending;
  for (int i = 0; i < 16; ++i) {
    stuck.push_back(connect_loopback(port));
    ASSERT_GE(stuck.back(), 0);
    sending.push_back(std::async(std::launch::async, [fd = stuck.back()] {
      return testkit::pipeline_without_reading(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 64u << 20, 2s);
    }));
  }
  for (auto& s : sending) s.wait();

  const int reads = connect_loopback(port);
  ASSERT_GE(reads, 0);
  ASSERT_TRUE(send_all(reads, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  std::string got;
  for (char buf[65536]; got.size() < megabyte.size();) {
    pollfd p{reads, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 60'000), 0) << "the reading client was not answered";
    const ssize_t n = ::recv(reads, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got.substr(0, 40);
  ::close(reads);
  std::size_t closed = 0;
  for (int fd : stuck) closed += testkit::wait_closed_unread(fd, 0ms) ? 1 : 0;
  EXPECT_GT(closed, 0u) << "no stalled client was closed";
  for (int fd : stuck) ::close(fd);
}

// Out of file descriptors, a connection waiting in the backlog cannot be
// taken: the reader waits for one to come free instead of trying again at
// once for ever. Measured in a child process of its own, whose descriptors
// run out: its CPU time over a second while the connection waits.
TEST(Connections, OutOfDescriptorsTheReaderWaitsRatherThanSpins) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rt::UniqueFd listener = listening();
    if (!listener) ::_exit(2);
    const std::uint16_t port = port_of(listener);
    Connections reader(std::move(listener), Connections::Options{}, answer_ok);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Every other descriptor this process may open is taken.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(client + 16);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    ::sleep(1);  // the window measured, not a wait for a state
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpu = static_cast<double>(after.tv_sec - before.tv_sec) +
                       static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
    ::_exit(cpu < 0.1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the reader spun; 2, 3: the set-up failed";
}

// Connections that never finish their headers, and more that never finish
// their bodies, hold no worker: a real request is answered while they stay
// open, and each of them is still served once it is whole.
TEST_F(Endpoint, StalledConnectionsHoldUpNoOtherRequest) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::vector<int> heads, bodies;
  for (int i = 0; i < 64; ++i) {
    heads.push_back(connect_loopback(*port()));
    ASSERT_GE(heads.back(), 0);
    ASSERT_TRUE(send_all(heads.back(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthori"));
  }
  for (int i = 0; i < 20; ++i) {
    bodies.push_back(connect_loopback(*port()));
    ASSERT_GE(bodies.back(), 0);
    ASSERT_TRUE(send_all(bodies.back(), fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
                                                   "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                                                   session_.token, ping.size(), ping.substr(0, 5))));
  }

  // The stalled connections' own limit is far longer than this client waits.
  httplib::Client client("127.0.0.1", *port());
  client.set_read_timeout(10, 0);
  auto answered = client.Post("/mcp", {{"Authorization", "Bearer " + session_.token}}, ping, "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_EQ(json::parse(answered->body)["result"], json::object());

  // They were open all along: the rest of a body, or of a head, gets its answer.
  ASSERT_TRUE(send_all(bodies[0], ping.substr(5)));
  EXPECT_TRUE(read_head(bodies[0]).starts_with("HTTP/1.1 200 ")) << "a body finished late";
  ASSERT_TRUE(send_all(heads[0], fmt::format("zation: Bearer {}\r\nContent-Length: {}\r\n\r\n{}", session_.token,
                                             ping.size(), ping)));
  EXPECT_TRUE(read_head(heads[0]).starts_with("HTTP/1.1 200 ")) << "a head finished late";
  for (int fd : heads) ::close(fd);
  for (int fd : bodies) ::close(fd);
}

TEST_F(Endpoint, TheFixedResultsAndTheRefusals) {
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"1999"}})").dump(),
            R"({"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2025-06-18",)"
            R"("serverInfo":{"name":"ovel-desktop","version":"0.22.0"}}})");
  EXPECT_EQ(call("[]").dump(),
            R"({"error":{"code":-32601,"message":"method `` is not supported"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(call(R"({"id":"x","method":"tools/call","params":{"name":"ask_claude"}})")["error"]["message"],
            "`ask_claude` is not offered on this route");
  json missing = call(R"({"id":2,"method":"tools/call"})");
  EXPECT_EQ(missing["id"], 2);
  EXPECT_EQ(missing["result"]["isError"], true);
}

TEST_F(Endpoint, TheSessionsToolsAreListedAndCalledWithOutsideTextFenced) {
  json listed = call(R"({"id":1,"method":"tools/list"})")["result"]["tools"];
  std::vector<std::string> names;
  for (const json& t : listed) names.push_back(t["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "read_mail"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "ask_claude"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "search_web"), names.end());
  EXPECT_TRUE(listed[0].contains("inputSchema"));

  json read = call(R"({"id":3,"method":"tools/call","params":{"name":"read_mail","arguments":{"id":"m1"}}})");
  EXPECT_EQ(read["result"]["isError"], false) << read.dump();
  EXPECT_TRUE(read["result"]["content"][0]["text"].get<std::string>().starts_with("<<<OUTSIDE ")) << read.dump();
  json refused = call(R"({"id":4,"method":"tools/call","params":{"name":"read_mail","arguments":{"id":"nope"}}})");
  EXPECT_EQ(refused["result"]["isError"], true);
  EXPECT_FALSE(refused["result"]["content"][0]["text"].get<std::string>().starts_with("<<<OUTSIDE"));

  const std::string token = session_.token;
  { Unregister dropped = std::move(session_.guard); }
  httplib::Client client("127.0.0.1", *port());
  EXPECT_EQ(client.Post("/mcp", {{"Authorization", "Bearer " + token}}, R"({"id":1,"method":"tools/list"})",
                        "application/json")
                ->status,
            401);
}

// A request with a body and without a live token is refused from its head,
// before its body is read: each of 256 such connections, kept open, is
// answered 401 without sending a byte of the 2 MB it announced, and a
// bearer's request is answered meanwhile.
TEST_F(Endpoint, ARequestWithoutALiveTokenIsRefusedFromItsHead) {
  const auto head = [](std::string_view authorization) {
    return fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n{}Content-Type: application/json\r\n"
                       "Content-Length: 2000000\r\n\r\n",
                       authorization);
  };
  std::vector<int> open;
  std::string first;
  for (int i = 0; i < 256; ++i) {
    open.push_back(connect_loopback(*port()));
    ASSERT_GE(open.back(), 0);
    ASSERT_TRUE(send_all(open.back(), head(i % 2 ? "Authorization: Bearer not-a-session\r\n" : "")));
    if (i == 0) {
      first = read_head(open[0]);
      ASSERT_TRUE(first.starts_with("HTTP/1.1 401 ")) << first;
    }
  }
  for (int fd : open) {
    const std::string answer = (fd == open[0] ? first : "") + read_to_close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 401 ")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{}")) << answer;
  }
  EXPECT_EQ(call(R"({"jsonrpc":"2.0","id":1,"method":"ping"})")["result"], json::object());
  for (int fd : open) ::close(fd);
}

// A client without a token that pipelines requests and reads none of the
// answers is refused at its first, and closed once it has sent a bounded
// amount, rather than having every request answered into a buffer.
TEST_F(Endpoint, ATokenlessClientThatPipelinesAndNeverReadsIsClosed) {
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const std::string request =
      fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: {}\r\n\r\n{}", ping.size(), ping);
  const int fd = connect_loopback(*port());
  ASSERT_GE(fd, 0);
  const auto sent = testkit::pipeline_without_reading(fd, request, 256u << 20, 30s);
  ::close(fd);
  EXPECT_TRUE(sent.closed) << sent.sent << " bytes taken";
  EXPECT_LT(sent.sent, 256u << 20);
}

// The process's resident size, or its peak since reset_peak(), in MiB.
double resident_mib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  return -1;
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Clients holding the token, stuck in a loop that asks for a message of
// 8 MiB again and again and reads none of the answers, make the program
// hold what the connections' shared budget allows and no more, however many
// they are, and give it back once they have stalled; a client that reads is
// still answered. (Without the budget, 64 such clients took it past 1 GB.)
TEST_F(Endpoint, TokenHoldersThatPipelineAndNeverReadHoldABoundedAmount) {
  store::Store& store = **world().index->store();
  const std::vector<store::NewMessage> big{{.id = "big",
                                            .account = "acct",
                                            .thread_id = "tb",
                                            .subject = "Everything",
                                            .from_email = "ana@example.com",
                                            .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-02T10:00:00Z")),
                                            .direction = "in"}};
  ASSERT_TRUE(store::upsert_messages(store, big));
  ASSERT_TRUE(store::set_detail(store, {.id = "big", .server_body_state = "available",
                                        .body = std::string(std::size_t{8} << 20, 'w')}));
  const std::string read = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_mail",)"
                           R"("arguments":{"id":"big"}}})";
  const std::string request = fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
                                          "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                                          session_.token, read.size(), read);
  // Peak and after-stall growth, far above the budget's 64 MiB with its
  // requests under way and the allocator's slack, far below what the
  // clients ask for.
  constexpr double kPeakMiB = 320;
  constexpr double kAfterMiB = 160;

  reset_peak();
  const double before = resident_mib("VmRSS");
  std::vector<int> fds;
  std::vector<std::future<testkit::Pipelined>> clients;
  for (int i = 0; i < 64; ++i) {
    fds.push_back(connect_loopback(*port()));
    ASSERT_GE(fds.back(), 0);
    clients.push_back(std::async(std::launch::async, [fd = fds.back(), &request] {
      return testkit::pipeline_without_reading(fd, request, std::uint64_t{1} << 30, 3s);
    }));
  }
  for (auto& c : clients) c.wait();
  EXPECT_LT(resident_mib("VmHWM") - before, kPeakMiB);

  // Once they have stalled, what they made the program hold goes back.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (resident_mib("VmRSS") - before >= kAfterMiB && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  EXPECT_LT(resident_mib("VmRSS") - before, kAfterMiB);

  httplib::Client reader("127.0.0.1", *port());
  reader.set_read_timeout(60, 0);
  auto pinged = reader.Post("/mcp", {{"Authorization", "Bearer " + session_.token}},
                            R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
  ASSERT_TRUE(pinged);
  EXPECT_EQ(pinged->status, 200);
  for (int fd : fds) ::close(fd);
}

// Framing this reader refuses is answered once, with 400, and the
// connection closed: a body behind "Content-Length :" is never read as a
// second request. A client that waits for "100 Continue" is told once.
TEST_F(Endpoint, EachRequestIsAnsweredOnceAndOnlyAsFramed) {
  const std::string smuggled = "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int fd = connect_loopback(*port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
                                       "Content-Length : {}\r\n\r\n{}",
                                       session_.token, smuggled.size(), smuggled)));
  const std::string refused = read_to_close(fd);
  ::close(fd);
  EXPECT_EQ(count_of(refused, "HTTP/1.1 "), 1u) << refused;
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 400 ")) << refused;

  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  const int waits = connect_loopback(*port());
  ASSERT_GE(waits, 0);
  ASSERT_TRUE(send_all(waits, fmt::format("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\n"
                                          "Expect: 100-continue\r\nConnection: close\r\nContent-Length: {}\r\n\r\n",
                                          session_.token, ping.size())));
  const std::string go_on = read_head(waits);
  EXPECT_EQ(go_on, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(send_all(waits, ping));
  const std::string answered = go_on + read_to_close(waits);
  ::close(waits);
  EXPECT_EQ(count_of(answered, "100 Continue"), 1u) << answered;
  EXPECT_NE(answered.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << answered;
  EXPECT_TRUE(answered.ends_with(R"({"id":1,"jsonrpc":"2.0","result":{}})")) << answered;
}

}  // namespace
}  // namespace ovel::mcp
