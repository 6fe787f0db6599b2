#include "support/http_fake.h"

#include <gtest/gtest.h>

namespace ovel::testkit {
namespace {

using namespace std::chrono_literals;

TEST(HttpFake, AnswersScriptedRoutesAndLogsEveryRequest) {
  HttpFake fake;
  fake.reply("GET", "/hello", {.status = 201, .body = "hi", .headers = {{"X-Extra", "1"}}});
  fake.route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.body + "!", "text/plain");
  });

  httplib::Client client("127.0.0.1", fake.port());
  auto a = client.Get("/hello?q=a%20b", {{"X-Test", "yes"}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 201);
  EXPECT_EQ(a->body, "hi");
  // Header names are matched without regard to case, here and in the request log below.
  EXPECT_EQ(a->get_header_value("x-extra"), "1");
  auto b = client.Post("/echo", "ping", "text/plain");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->body, "ping!");
  auto c = client.Delete("/nowhere");
  ASSERT_TRUE(c);
  // A route nobody scripted gets 404 but is logged all the same, so the log holds three entries.
  EXPECT_EQ(c->status, 404);

  auto log = fake.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  // The path leaves out the query, the target keeps it as sent with %20, and param() returns it
  // decoded as "a b".
  EXPECT_EQ(log[0].path, "/hello");
  EXPECT_EQ(log[0].target, "/hello?q=a%20b");
  EXPECT_EQ(log[0].param("q"), "a b");
  EXPECT_EQ(log[0].header("x-test"), "yes");
  EXPECT_EQ(log[1].body, "ping");
  EXPECT_EQ(log[2].method, "DELETE");
  EXPECT_EQ(fake.last_request()->path, "/nowhere");
}

// A path that carries an id goes to the longest prefix that covers it,
// unless it has an exact route of its own.
TEST(HttpFake, PrefixRoutesTakeWhatNoExactRouteDoes) {
  HttpFake fake;
  auto answer = [](std::string text) {
    // The handler runs after answer() has returned, so it must own a copy of the text. Putting the
    // request path into the body shows both which route was taken and that the path arrived whole.
    return [text](const httplib::Request& req, httplib::Response& res) { res.set_content(text + req.path, "text/plain"); };
  };
  fake.for_host("").route_under("POST", "/v1/lock/", answer("lock:"));
  fake.for_host("").route_under("POST", "/v1/lock/special/", answer("special:"));
  fake.reply("POST", "/v1/lock/fixed", {.body = "fixed"});

  httplib::Client client("127.0.0.1", fake.port());
  // "/v1/lock/special/x" fits both prefixes, and the longer one wins although it was added later.
  // "/v1/lock/fixed" fits the shorter prefix too, but its exact route comes first.
  const std::pair<std::string, std::string> cases[] = {
      {"/v1/lock/2026-01-02", "lock:/v1/lock/2026-01-02"},
      {"/v1/lock/2026-01-02/complete", "lock:/v1/lock/2026-01-02/complete"},
      {"/v1/lock/special/x", "special:/v1/lock/special/x"},
      {"/v1/lock/fixed", "fixed"},
  };
  for (const auto& [path, want] : cases) {
    auto r = client.Post(path, "", "text/plain");
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->body, want) << path;
  }
  auto other_method = client.Get("/v1/lock/2026-01-02");
  ASSERT_TRUE(other_method);
  EXPECT_EQ(other_method->status, 404);
  // The prefix ends in a slash, so "/v1/lockx" is not under it.
  auto outside = client.Post("/v1/lockx", "", "text/plain");
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);
}

TEST(HttpFake, RecordsWhenAClientConnectionCloses) {
  HttpFake fake;
  fake.reply("GET", "/x", {.body = "ok"});
  {
    httplib::Client client("127.0.0.1", fake.port());
    client.set_keep_alive(true);
    ASSERT_TRUE(client.Get("/x"));
    ASSERT_TRUE(client.Get("/x"));
    // Keep-alive lets the second request reuse the first connection, so two requests count as one
    // connection.
    EXPECT_EQ(fake.connections().size(), 1u);
    EXPECT_EQ(fake.open_connections(), 1u);
  }
  // The client closes its socket at the end of the block, but the server notices on its own time,
  // so this waits instead of checking at once.
  EXPECT_TRUE(fake.wait_for_closed(1, 2s));
  auto conns = fake.connections();
  ASSERT_EQ(conns.size(), 1u);
  ASSERT_TRUE(conns[0].closed.has_value());
  EXPECT_GE(*conns[0].closed, conns[0].opened);
}

TEST(HttpFake, TearsDownPromptlyWithHungStalledAndIdleConnections) {
  // Held by pointer so that the tear-down can be started and timed inside the test.
  auto fake = std::make_unique<HttpFake>();
  fake->reply("GET", "/x", {.body = "ok"});
  // A client that keeps its connection open across the tear-down.
  httplib::Client idle("127.0.0.1", fake->port());
  idle.set_keep_alive(true);
  ASSERT_TRUE(idle.Get("/x"));
  fake->hang("GET", "/never");
  fake->stream("GET", "/stall", {{0ms, "a"}}, StreamEnd::stall);
  // The port is copied into the thread because the fake is destroyed while the request is still
  // pending.
  std::thread t1([port = fake->port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10s);
    (void)c.Get("/never");
  });
  std::thread t2([port = fake->port()] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(10s);
    (void)c.Get("/stall");
  });
  // The requests for /x, /never and /stall make three. Waiting for them ensures that the hung and
  // the stalled connection exist before the tear-down starts.
  ASSERT_TRUE(fake->wait_for_requests(3, 2s));
  auto start = std::chrono::steady_clock::now();
  fake.reset();
  // The clients would wait 10 seconds before giving up, so finishing within 3 shows that the
  // server let go of them and did not wait them out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  t1.join();
  t2.join();
}

}  // namespace
}  // namespace ovel::testkit
