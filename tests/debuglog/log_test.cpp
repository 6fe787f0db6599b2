// The logged send and the sink: rows and facts as a real request leaves
// them in a real index file, model turns, and a sink that never makes its
// caller wait for SQLite.
#include "debuglog/log.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "store/assistant/debug_calls.h"
#include "store/assistant/facts.h"
#include "support/fake_cloud.h"
#include "support/http_fake.h"
#include "support/temp_home.h"

namespace ovel::debuglog {
namespace {

using namespace std::chrono_literals;

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detach();  // a sink left by an earlier case in this process
    auto s = store::Store::open(path());
    ASSERT_TRUE(s) << s.error();
    index_.emplace(std::move(*s));
  }
  void TearDown() override { detach(); }

  std::filesystem::path path() const { return dir_ / "index.sqlite3"; }

  std::vector<store::DebugCall> rows(std::string_view kind = "http") {
    EXPECT_TRUE(flush(10s));
    auto r = store::debug_calls(*index_, kind, 100);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<store::DebugCall>{};
  }
  std::vector<store::RecordedFact> facts() {
    EXPECT_TRUE(flush(10s));
    auto r = store::facts(*index_, 100);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::vector<store::RecordedFact>{};
  }

  testkit::TempDir dir_{"ovel-debuglog"};
  std::optional<store::Store> index_;  // the main connection, for reading back
};

TEST_F(DebugLogTest, ARefusedCloudCallIsOneRedactedRowAndOneFact) {
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  attach(path());
  ASSERT_TRUE(attached());

  auto response = send_logged(hosts::client(), net::Request::get(hosts::hosts().api + "/v1/no-such-thing?cursor=c1"));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status(), 404);  // the fake has no such route

  auto logged = rows();
  ASSERT_EQ(logged.size(), 1u);
  const store::DebugCall& row = logged[0];
  EXPECT_EQ(row.method, "GET");
  EXPECT_EQ(row.path, "/v1/no-such-thing");
  EXPECT_EQ(row.host, fmt::format("{}:{}", cloud.api_host(), cloud.port()));
  EXPECT_EQ(row.status, 404);
  EXPECT_FALSE(row.ok);
  EXPECT_EQ(row.error, std::nullopt);
  EXPECT_TRUE(row.redacted);
  EXPECT_EQ(row.sent, std::nullopt);

  auto recorded = facts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "called");
  EXPECT_EQ(recorded[0].name, "get:ovel");
  EXPECT_EQ(recorded[0].n, 404);
  ASSERT_TRUE(recorded[0].ms);
  EXPECT_GE(*recorded[0].ms, 0);
  EXPECT_EQ(*recorded[0].ms, row.duration_ms);
  EXPECT_EQ(cloud.requests_to(cloud.api_host()).size(), 1u);
}

TEST_F(DebugLogTest, ALocalModelCallIsClassedOllama) {
  testkit::HttpFake model;
  model.reply("POST", "/api/chat", {.status = 200, .body = R"({"done":true})", .content_type = "application/json"});
  attach(path());

  auto response = send_logged(hosts::streaming_client(),
                              net::Request::json("POST", model.url("/api/chat"), text::Json{{"model", "qwen3:8b"}}));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->text(1u << 20).value_or(""), R"({"done":true})");  // the body is the caller's, unread by the log

  auto logged = rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].method, "POST");
  EXPECT_EQ(logged[0].host, fmt::format("127.0.0.1:{}", model.port()));
  EXPECT_EQ(logged[0].path, "/api/chat");
  EXPECT_EQ(logged[0].status, 200);
  EXPECT_TRUE(logged[0].ok);
  EXPECT_FALSE(logged[0].redacted);
  EXPECT_EQ(logged[0].sent, std::nullopt);  // HTTP rows never carry bodies
  auto recorded = facts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].name, "post:ollama");
  EXPECT_EQ(recorded[0].n, 200);
}

TEST_F(DebugLogTest, ATimeOutHasNoStatusAndSaysSo) {
  testkit::HttpFake fake;
  fake.hang("GET", "/slow");
  net::Options o;
  o.total_timeout = 200ms;
  auto client = net::Client::build(o);
  ASSERT_TRUE(client);
  attach(path());

  auto response = send_logged(*client, net::Request::get(fake.url("/slow")));
  ASSERT_FALSE(response);
  ASSERT_TRUE(response.error().timed_out());

  auto logged = rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].status, std::nullopt);
  EXPECT_FALSE(logged[0].ok);
  EXPECT_EQ(logged[0].error, response.error().message + " \u2014 timed out");
  auto recorded = facts();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].n, std::nullopt);
  EXPECT_EQ(recorded[0].name, "get:ollama");
}

TEST_F(DebugLogTest, ATransportErrorKeepsNoPasswordOrQuery) {
  attach(path());
  // Port 1 on loopback refuses the connection.
  const std::string url = "http://u:pw@127.0.0.1:1/x?q=secret";
  auto response = send_logged(hosts::client(), net::Request::get(url));
  ASSERT_FALSE(response);

  auto logged = rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].host, "127.0.0.1:1");
  EXPECT_EQ(logged[0].path, "/x");
  ASSERT_TRUE(logged[0].error);
  const std::string whole = text::dump_json(text::Json(logged[0]));
  EXPECT_EQ(whole.find("pw"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("secret"), std::string::npos) << whole;
}

TEST_F(DebugLogTest, WithoutASinkTheRequestStillAnswersAndNothingIsWritten) {
  testkit::HttpFake fake;
  fake.reply("GET", "/x", {.body = "fine"});
  ASSERT_FALSE(attached());
  auto response = send_logged(hosts::client(), net::Request::get(fake.url("/x")));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->text(1u << 20).value_or(""), "fine");
  ai("local", "qwen3:8b", "a prompt", "an answer", true, 5, std::nullopt);
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(rows("ai").empty());
  EXPECT_TRUE(facts().empty());
}

TEST_F(DebugLogTest, AModelTurnKeepsNoOneTimeCode) {
  attach(path());
  ai("ovel", "claude-sonnet", "Summarise: Your verification code is 482913.", "The code is 482913; password: hunter2",
     false, 1234, "the model stopped");
  auto logged = rows("ai");
  ASSERT_EQ(logged.size(), 1u);
  const store::DebugCall& row = logged[0];
  EXPECT_EQ(row.route, "ovel");
  EXPECT_EQ(row.model, "claude-sonnet");
  EXPECT_EQ(row.sent, "Summarise: Your verification code is [code removed].");
  ASSERT_TRUE(row.response);
  EXPECT_EQ(row.response->find("482913"), std::string::npos) << *row.response;
  EXPECT_EQ(row.response->find("hunter2"), std::string::npos) << *row.response;
  EXPECT_EQ(row.error, "the model stopped");
  EXPECT_EQ(row.duration_ms, 1234);
  EXPECT_FALSE(row.ok);
  EXPECT_FALSE(row.redacted);
  EXPECT_EQ(row.host, std::nullopt);
  EXPECT_TRUE(facts().empty());  // model turns record no fact here
}

// Another connection holding SQLite's write lock, as a long pass does.
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~WriteLock() { release(); }
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(DebugLogTest, CallersNeverWaitWhileTheIndexIsLocked) {
  attach(path(), {.busy_limit = 60s});
  WriteLock lock(path());
  // Were the writes made in line, the first call would sit in the busy
  // handler until the lock came free: this test would hang and then find the
  // rows failed.
  for (int i = 0; i < 20; ++i) http("GET", "https://api.search.brave.com/res/v1/web/search?q=" + std::to_string(i),
                                    200, true, 30, std::nullopt);
  EXPECT_FALSE(flush(50ms));
  EXPECT_EQ(stats().written, 0u);
  lock.release();
  EXPECT_TRUE(flush(20s));
  const SinkStats s = stats();
  EXPECT_EQ(s.written, 20u);
  EXPECT_EQ(s.failed, 0u);
  EXPECT_EQ(s.dropped, 0u);
  auto logged = rows();
  ASSERT_EQ(logged.size(), 20u);
  EXPECT_EQ(logged[0].path, "/res/v1/web/search");
  EXPECT_EQ(facts()[0].name, "get:search");
}

TEST_F(DebugLogTest, AFullQueueDropsAndCountsInsteadOfBlocking) {
  attach(path(), {.max_queued = 3, .busy_limit = 60s});
  WriteLock lock(path());
  for (int i = 0; i < 10; ++i) http("GET", "http://127.0.0.1:9/x", 200, true, 1, std::nullopt);
  // Three wait in the queue; the sink may have taken one more out to write.
  const std::uint64_t dropped = stats().dropped;
  EXPECT_GE(dropped, 6u);
  EXPECT_LE(dropped, 7u);
  lock.release();
  EXPECT_TRUE(flush(20s));
  EXPECT_EQ(stats().written + stats().dropped, 10u);
  // The calls that were written, and after them (the ring lists the newest
  // first) one row that says how many are missing.
  auto logged = rows();
  ASSERT_EQ(logged.size(), 10u - dropped + 1);
  const store::DebugCall& gap = logged.front();
  EXPECT_FALSE(gap.ok);
  EXPECT_EQ(gap.method, std::nullopt);
  EXPECT_EQ(gap.error, fmt::format("{} calls were not logged: too many were waiting to be written", dropped));
  for (std::size_t i = 1; i < logged.size(); ++i) EXPECT_EQ(logged[i].path, "/x");
}

// Calls dropped past the byte bound are counted by kind and in place: a
// model turn too large for the queue, then two HTTP calls that come while
// the queue is full, each leave one row of their own kind.
TEST_F(DebugLogTest, DroppedCallsAreCountedInTheRingByKindWhereTheyWouldHaveStood) {
  attach(path(), {.max_queued = 2, .max_queued_bytes = 4096, .busy_limit = 60s});
  WriteLock lock(path());
  ai("local", "m", std::string(8192, 'p'), std::nullopt, true, 1, std::nullopt);  // past the byte bound alone
  for (const char* p : {"/a", "/b", "/c", "/d", "/e"}) http("GET", std::string("http://127.0.0.1:9") + p, 200, true, 1, std::nullopt);
  lock.release();
  ASSERT_TRUE(flush(20s));
  EXPECT_EQ(stats().written + stats().dropped, 6u);

  auto turns = rows("ai");
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].error, "1 call was not logged: too many were waiting to be written");
  EXPECT_EQ(turns[0].sent, std::nullopt);
  auto calls = rows("http");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().path, "/a");  // the oldest, written
  EXPECT_EQ(calls.front().error, fmt::format("{} calls were not logged: too many were waiting to be written",
                                             stats().dropped - 1));
}

TEST_F(DebugLogTest, AttachKeepsTheFirstSinkAndAFailedOpenLeavesLoggingOff) {
  // A file where the folder should be: the sink cannot open.
  testkit::write_file(dir_ / "blocked", "x");
  attach(dir_ / "blocked" / "index.sqlite3");
  EXPECT_FALSE(attached());
  http("GET", "http://127.0.0.1:9/x", 200, true, 1, std::nullopt);

  attach(path());
  ASSERT_TRUE(attached());
  attach(dir_ / "other.sqlite3");  // ignored: a sink is installed
  http("GET", "http://127.0.0.1:9/y", 200, true, 1, std::nullopt);
  auto logged = rows();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].path, "/y");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "other.sqlite3"));
}

TEST_F(DebugLogTest, DetachWritesWhatIsQueued) {
  attach(path());
  for (int i = 0; i < 5; ++i) http("DELETE", "http://127.0.0.1:9/x", 204, true, 1, std::nullopt);
  detach();
  EXPECT_FALSE(attached());
  auto logged = rows();
  EXPECT_EQ(logged.size(), 5u);
}

}  // namespace
}  // namespace ovel::debuglog
