// The fake cloud: routing by host name, its /healthz, scripted answers, the
// raw request log and the program form.
#include "support/fake_cloud.h"

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/client.h"
#include "rt/process.h"
#include "support/temp_home.h"

namespace ovel::testkit {
namespace {

// More than any body these tests read.
constexpr std::size_t kAny = std::size_t{1} << 20;

using namespace std::chrono_literals;

// Fails the running test on a transport error but still returns an empty Reply, so callers can
// read status and body without checking first. A 404 or 500 is an ordinary reply here, not an
// error.
net::Reply fetch(const net::Request& request) {
  auto reply = net::Client().fetch(request, kAny);
  EXPECT_TRUE(reply) << (reply ? "" : reply.error().message);
  return reply ? *reply : net::Reply{};
}

TEST(FakeCloud, EachServiceAnswersUnderItsOwnName) {
  FakeCloud cloud;
  const hosts::Hosts h = cloud.hosts();
  EXPECT_EQ(h.api, fmt::format("http://api.ovel.localhost:{}", cloud.port()));

  struct Case {
    std::string url;
    int status;
    std::string body;
  };
  // The services share one port, and the host name in the URL picks which of them answers. The
  // plain IP address names no service, so it gets 404 even though it reaches the same server.
  const Case cases[] = {
      {h.identity + "/healthz", 200, R"({"service":"identity","db":"ovel-test"})"},
      {h.api + "/healthz", 200, R"({"service":"api","db":"ovel-test"})"},
      {h.app + "/healthz", 404, ""},  // the web app has none
      {fmt::format("http://127.0.0.1:{}/healthz", cloud.port()), 404, ""},
  };
  for (const Case& c : cases) {
    const net::Reply r = fetch(net::Request::get(c.url));
    EXPECT_EQ(r.status, c.status) << c.url;
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body) << c.url;
    }
  }

  FakeCloud without_db({.domain = "other.localhost", .db = ""});
  EXPECT_EQ(fetch(net::Request::get(without_db.hosts().api + "/healthz")).body, R"({"service":"api"})");
}

TEST(FakeCloud, ScriptedAnswersReplaceTheBuiltInOnesPerHost) {
  FakeCloud cloud;
  // A script belongs to one host and takes precedence over that host's built-in answer. The same
  // path on identity keeps answering 200, as checked below.
  cloud.api().reply("GET", "/healthz", {.status = 500, .body = R"({"service":"api"})"});
  cloud.api().stream("POST", "/v1/chat", {{0ms, "data: a\n\n"}, {20ms, "data: b\n\n"}}, StreamEnd::cut);
  cloud.identity().hang("POST", "/api/auth/oauth2/token");

  EXPECT_EQ(fetch(net::Request::get(cloud.hosts().api + "/healthz")).status, 500);
  EXPECT_EQ(fetch(net::Request::get(cloud.hosts().identity + "/healthz")).status, 200);  // untouched

  // Uses send, not fetch, because the two steps must be told apart: the response starts well, and
  // only reading its body fails.
  auto chat = net::Client().send(net::Request::json("POST", cloud.hosts().api + "/v1/chat", {{"q", 1}}));
  ASSERT_TRUE(chat) << chat.error().message;
  auto body = chat->text(kAny);
  EXPECT_FALSE(body);  // cut before the end
  // Both pieces had left the server, so the read failed because of the cut end and not because a
  // piece was missing.
  EXPECT_EQ(cloud.api().pieces_sent("POST", "/v1/chat"), 2u);

  // The token route never answers, so the client's own limit of 200 ms has to end the call. The
  // error must then report itself as a timeout.
  net::Options o;
  o.total_timeout = 200ms;
  auto token = net::Client::build(o)->send(net::Request::form("POST", cloud.hosts().identity + "/api/auth/oauth2/token",
                                                               {{"grant_type", "refresh_token"}}));
  ASSERT_FALSE(token);
  EXPECT_TRUE(token.error().timed_out());
}

TEST(FakeCloud, LogsEachRequestRawWithItsHost) {
  FakeCloud cloud;
  fetch(net::Request::get(cloud.hosts().api + "/healthz?probe=1").secret_header("Authorization", "Bearer t0k"));
  fetch(net::Request::json("POST", cloud.hosts().identity + "/x", {{"a", 1}}));

  auto api = cloud.requests_to(cloud.api_host());
  // The log is filtered by host, so the POST to identity does not show up here. The count is
  // asserted before the first entry is read.
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].target, "/healthz?probe=1");
  EXPECT_EQ(api[0].header("Authorization"), "Bearer t0k");  // the fake sees what went on the wire
  auto identity = cloud.requests_to(cloud.identity_host());
  ASSERT_EQ(identity.size(), 1u);
  EXPECT_EQ(identity[0].body, R"({"a":1})");
  EXPECT_EQ(cloud.requests().size(), 2u);
}

TEST(FakeCloud, PointsThisProcessAtItselfForAsLongAsTheGuardLives) {
  FakeCloud cloud;
  {
    // The override is process-wide and lasts as long as this guard. It must be gone after the
    // block, or later tests in the same process would talk to a fake that no longer runs.
    auto here = cloud.point_here();
    EXPECT_EQ(hosts::hosts(), cloud.hosts());
    EXPECT_EQ(hosts::cloud_domain(), "ovel.localhost");
  }
  EXPECT_EQ(hosts::hosts(), hosts::production());
  // A domain such as this one, outside localhost, is refused in the constructor, whereas
  // "other.localhost" was accepted above.
  EXPECT_THROW(FakeCloud({.domain = "example.com"}), std::invalid_argument);
}

TEST(FakeCloudProgram, PrintsItsOverrideServesTheScriptAndLogsRequests) {
  TempDir dir("ovel-fake-cloud");
  write_file(dir / "script.json",
             R"([{"host":"api","method":"GET","path":"/v1/me","status":200,"body":"{\"id\":\"u1\"}",)"
             R"("headers":{"X-Request-Id":"r1"}}])");
  rt::Command cmd;
  cmd.argv = {std::string(OVEL_BIN_DIR) + "/ovel-fake-cloud", "--db", "e2e-db", "--script",
              (dir / "script.json").string(), "--log", (dir / "requests.jsonl").string()};
  cmd.term_grace = 2s;

  std::promise<std::string> first_line;
  std::stop_source stop;
  // The program blocks its caller until it ends, so it runs on its own thread while the test sends
  // requests. Its first output line carries the override and is handed over through the promise.
  std::jthread runner([&] {
    bool told = false;
    auto status = rt::run_streaming(
        cmd, {},
        {.on_stdout =
             [&](std::string_view line) {
               // A promise can be set once, and a second set_value would throw, so later lines are
               // ignored.
               if (!told) first_line.set_value(std::string(line));
               told = true;
             },
         .lines = true},
        20s, stop.get_token());
    // If the program ends without printing anything, its status or error goes into the promise
    // instead. The test then fails at once with that text and does not sit out the wait of 10
    // seconds.
    if (!told) first_line.set_value(status ? status->describe() : status.error());
  });
  auto line = first_line.get_future();
  ASSERT_EQ(line.wait_for(10s), std::future_status::ready);
  auto pointed = hosts::read_override(line.get());
  ASSERT_TRUE(pointed) << pointed.error();

  const net::Reply health = fetch(net::Request::get(pointed->hosts.api + "/healthz"));
  EXPECT_EQ(health.body, R"({"service":"api","db":"e2e-db"})");
  const net::Reply me = fetch(net::Request::get(pointed->hosts.api + "/v1/me"));
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body, R"({"id":"u1"})");
  EXPECT_EQ(me.headers.get("X-Request-Id"), "r1");
  // The program is stopped and its thread joined before the log is read, so nothing is still
  // writing to the file.
  stop.request_stop();
  runner.join();

  const std::string log = read_file(dir / "requests.jsonl");
  auto first = text::parse_json(log.substr(0, log.find('\n')));
  ASSERT_TRUE(first) << log;
  EXPECT_EQ((*first)["host"], "api.ovel.localhost");
  EXPECT_EQ((*first)["target"], "/healthz");
  // One line per request: the health check and /v1/me make two.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace ovel::testkit
