// Problem reports against the fake cloud's /v1/reports: the report built
// from the founder's text and the index, the session's bearer, and every
// answer in words.
#include "report/report.h"

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "cloud/call_fixture.h"
#include "debuglog/log.h"
#include "store/assistant/debug_calls.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/temp_home.h"
#include "text/unicode.h"
#include "hosts/version.h"

namespace ovel::report {
namespace {

using namespace std::chrono_literals;
using testkit::CannedReply;
using text::Json;

CannedReply json_reply(int status, std::string body) {
  return {.status = status, .body = std::move(body), .content_type = "application/json"};
}

// Gives each test its own folder and index on top of the fake cloud. The debug log belongs to the
// process and not to the fixture, so it is attached and detached by hand around each test.
class Reports : public cloud::CloudCallTest {
 protected:
  void SetUp() override {
    CloudCallTest::SetUp();
    // Lets go of any log still attached before the new index is opened.
    debuglog::detach();
    auto s = store::Store::open(dir_ / "index.sqlite3");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an index.
    ASSERT_TRUE(s) << s.error();
    index_.emplace(std::move(*s));
    // The log writes to the same file as the index, which is why the last test can look for logged
    // calls through `index_`.
    debuglog::attach(dir_ / "index.sqlite3");
  }
  // Runs before the members are destroyed, so the log has let go of the file when its folder is
  // removed.
  void TearDown() override { debuglog::detach(); }

  // For sends that must yield an outcome. A refusal by the server is still an outcome, with its
  // sentence in `why`; only a report that could not be made is an error. After an error the test
  // goes on with an empty Outcome.
  Outcome sent(std::string_view message, std::optional<std::string> diagnostics = {}, bool with_index = true) {
    auto o = send(state_, with_index ? &*index_ : nullptr, message, diagnostics);
    EXPECT_TRUE(o) << o.error();
    return o.value_or(Outcome{});
  }
  // Reads the newest request, so at least one must have been sent. A body that is not JSON comes
  // back as null and then fails the comparison.
  Json last_body() { return text::parse_json(api_requests().back().body).value_or(Json()); }

  // Declared before `index_`, so it is destroyed after it and the folder outlives the open store.
  testkit::TempDir dir_{"ovel-report"};
  std::optional<store::Store> index_;
};

TEST_F(Reports, TheMessageIsTrimmedAndCutByCharacters) {
  std::string long_text;
  // 2,500 pairs make 5,000 characters in 7,500 bytes. The cut at 4,000 characters keeps 2,000
  // pairs, or 6,000 bytes; a cut at 4,000 bytes would land inside an accented letter.
  for (int i = 0; i < 2500; ++i) long_text += "\u00e9a";
  const Outcome o = sent("\n\n  " + long_text + "  \n");
  EXPECT_EQ(o.report.message, std::string(text::take_code_points(long_text, 4000)));
  EXPECT_EQ(last_body()["message"], o.report.message);
  EXPECT_EQ(o.id.value_or("").empty(), false);
  EXPECT_EQ(o.why, std::nullopt);

  // The count taken here proves that a blank message is refused before anything goes to the
  // server.
  const std::size_t before = api_requests().size();
  auto blank = send(state_, &*index_, " \n\t\n ", std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "A report needs at least a sentence.");
  EXPECT_EQ(api_requests().size(), before);
}

TEST_F(Reports, DiagnosticsAreSentUntrimmedAndCutOnACharacter) {
  // Diagnostics of nothing but white space count as none and go out as null. Any other text keeps
  // its spaces and line ends, unlike the message.
  EXPECT_EQ(sent("x", " \n\t").report.diagnostics, std::nullopt);
  EXPECT_TRUE(last_body()["diagnostics"].is_null());
  EXPECT_EQ(sent("x", "  two lines\n").report.diagnostics, "  two lines\n");
  // A four-byte character across byte 65,536 is left out whole.
  std::string big(65534, 'd');
  // The character takes bytes 65,534 to 65,537 counted from zero, two of them past the limit. The
  // cut steps back to its start, so the result is two bytes shorter than allowed.
  big += "\xF0\x9F\x98\x80";
  big += std::string(70000 - big.size(), 'e');
  const Outcome o = sent("x", big);
  ASSERT_TRUE(o.report.diagnostics);
  EXPECT_EQ(*o.report.diagnostics, std::string(65534, 'd'));
}

TEST_F(Reports, TheRouteAndInstallIdComeFromTheIndex) {
  struct Case {
    // No stored value means the setting is deleted for that round. Only the exact known word is
    // reported; a wrong capital or an unknown name gives no route.
    std::optional<std::string> stored;
    std::optional<std::string> route;
  } cases[] = {{"claude", "claude"}, {"Claude", std::nullopt}, {"gpt", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    if (c.stored) ASSERT_TRUE(store::sync_set(*index_, "global_route", *c.stored));
    else ASSERT_TRUE(store::sync_delete(*index_, "global_route"));
    const Outcome o = sent("x");
    EXPECT_EQ(o.report.route, c.route) << c.stored.value_or("(none)");
    EXPECT_EQ(o.report.install_id.value_or("").size(), 32u);
  }
  // A null index does not stop the report: it is sent with neither install id nor route.
  const Outcome closed = sent("x", std::nullopt, false);
  EXPECT_EQ(closed.report.install_id, std::nullopt);
  EXPECT_EQ(closed.report.route, std::nullopt);
  EXPECT_TRUE(closed.id.has_value());
  EXPECT_EQ(last_body(), text::to_json(closed.report));
  // Compares the whole text, so the order of the fields is fixed as well, and empty ones must be
  // written as null, not left out.
  EXPECT_EQ(text::dump_json(text::to_json(closed)),
            R"({"id":")" + *closed.id +
                R"(","why":null,"report":{"message":"x","app_version":")" + std::string(hosts::kVersion) +
                R"(","os":"linux","arch":")" + std::string(kArch) +
                R"(","install_id":null,"route":null,"signed_in":true,"diagnostics":null}})");
}

TEST_F(Reports, EveryAnswerInWords) {
  // Only 201 counts as accepted: with an id the id is kept, without one the report still has no
  // complaint. A 200 is refused even though its body carries an id.
  struct Case {
    CannedReply reply;
    std::optional<std::string> id, why;
  } cases[] = {
      {json_reply(201, R"({"id":"r1","x":1})"), "r1", std::nullopt},
      {json_reply(201, "{}"), std::nullopt, std::nullopt},
      {json_reply(200, R"({"id":"r2"})"), std::nullopt, "The server answered 200. Copy the report instead."},
      {json_reply(401, "{}"), std::nullopt,
       "The server did not accept this session. Sign in again, or copy the report instead."},
      {json_reply(404, "{}"), std::nullopt, "The server has no report endpoint yet (404). Copy the report instead."},
      {json_reply(413, "{}"), std::nullopt,
       "The report was too large for the server. Untick the diagnostics and try again, or copy it."},
      {json_reply(429, "{}"), std::nullopt,
       "The server asked for a pause (too many reports). Try again in a minute, or copy it."},
      {json_reply(500, "{}"), std::nullopt, "The server answered 500. Copy the report instead."},
  };
  for (const Case& c : cases) {
    cloud_.api().reply("POST", "/v1/reports", c.reply);
    const Outcome o = sent("It crashed.");
    EXPECT_EQ(o.id, c.id) << c.reply.status << " " << c.reply.body;
    EXPECT_EQ(o.why, c.why) << c.reply.status;
    EXPECT_EQ(last_body(), text::to_json(o.report));
  }

  cloud_.api().hang("POST", "/v1/reports");
  // A client with a 300 ms limit, so the hanging route is given up quickly. The time-out must come
  // back as an outcome with a sentence, not as an error.
  auto quick = net::Client::build({.total_timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(quick);
  auto late = send(state_, &*index_, "x", std::nullopt, {}, &*quick);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->why, "The server took too long to answer. Copy the report instead.");

  // Comes last because every later send to the API fails.
  unreachable(&hosts::Hosts::api);
  EXPECT_EQ(sent("x").why, "Could not reach the Ovel API \u2014 this machine may be offline. Copy the report instead.");
  EXPECT_TRUE(human_error({net::ErrorKind::other, "Weird server reply"}) ==
              "The send failed (Weird server reply). Copy the report instead.");
}

TEST_F(Reports, WithoutASessionTheReportGoesUnsigned) {
  forget_session();
  cloud_.api().reply("POST", "/v1/reports", json_reply(401, "{}"));
  const Outcome o = sent("x");
  // The report itself says it is unsigned, and the request carries no bearer.
  EXPECT_FALSE(o.report.signed_in);
  EXPECT_FALSE(api_requests().back().has_header("Authorization"));
  EXPECT_EQ(o.why, "The server did not accept this session. Sign in again, or copy the report instead.");
}

TEST_F(Reports, NothingOfTheReportIsLogged) {
  sent("a secret sentence", "diagnostic words");
  // Log writes may still be pending. Without this wait, an empty table could just mean that the
  // check came too early.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*index_, "http", 100);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_TRUE(rows->empty());
  std::string bytes;
  // Reads every file in the folder, not only the index, so text left in a file beside the database
  // is found too.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) bytes += testkit::read_file(entry.path());
  EXPECT_EQ(bytes.find("a secret sentence"), std::string::npos);
  EXPECT_EQ(bytes.find("diagnostic words"), std::string::npos);
}

}  // namespace
}  // namespace ovel::report
