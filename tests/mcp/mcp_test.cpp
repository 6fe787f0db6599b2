// The MCP sessions and the local MCP server over loopback HTTP, with a real
// index behind the application: tokens, the bearer rule, bodies refused by
// size and syntax, notifications, the fixed results, and the tools of a
// session with the two this road never offers left out.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/application.h"
#include "app/auth_state.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "store/index.h"
#include "store/mail/upsert.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::mcp {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct NullOutbox : app::Outbox {
  void post(app::Json) override {}
};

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

// The application the server keeps is the first one it is given, for the
// life of the process, so the suite shares one.
struct World {
  testkit::TempDir dir{"ovel-mcp"};
  std::shared_ptr<store::Index> index;
  app::Application app{std::make_shared<NullOutbox>(), {}};
  std::string error;
  World() {
    index = std::make_shared<store::Index>(store::Store::open(dir / "index.sqlite3"));
    if (!index->is_open()) {
      error = "the index did not open";
      return;
    }
    std::vector<store::NewMessage> page{{.id = "m1",
                                         .account = "acct",
                                         .thread_id = "t",
                                         .subject = "Hello",
                                         .from_email = "ana@example.com",
                                         .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-01T10:00:00Z")),
                                         .snippet = "hi there",
                                         .direction = "in"}};
    if (auto stored = store::upsert_messages(**index->store(), page); !stored) error = stored.error();
    app.state().manage(app::Injected::Index, index);
    app.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
    serve(app);
    for (int i = 0; i < 500 && !port(); ++i) std::this_thread::sleep_for(10ms);
  }
};
World& world() {
  static World w;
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
  auto bad = post("{", "Bearer " + session_.token);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(bad->body, "{}");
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

}  // namespace
}  // namespace ovel::mcp
