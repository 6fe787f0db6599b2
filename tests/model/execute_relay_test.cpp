// The cloud relay of one-shot model calls against the kit's fake cloud: the
// one message it sends, the event stream it collects, and the refusals.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "debuglog/log.h"
#include "model/execute.h"
#include "store/assistant/debug_calls.h"
#include "store/store.h"
#include "support/endless_body.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "vocabulary/answer_limits.h"

namespace ovel::model {
namespace {

using namespace std::chrono_literals;
using Kind = ModelError::Kind;

// The session hands back the same captured token on each call and ignores the stop token, so a
// test that uses it can't fail for want of a sign-in.
Session fixed_token(std::string token) {
  return {[token](std::stop_token) -> std::expected<std::string, Session::Refusal> { return token; }};
}

// One server-sent event: a single data line closed by a blank line. The blank line is what
// completes the event for the relay; a case below leaves it off and loses that frame.
std::string event(const text::Json& frame) { return fmt::format("data: {}\n\n", text::dump_json(frame)); }
std::string text_frame(std::string_view delta) { return event({{"type", "text"}, {"delta", delta}}); }

// The members are built in the order they stand and destroyed in reverse: here_ comes from cloud_,
// so cloud_ must be declared first and outlive it. Each test gets a fixture of its own, so its
// request log starts empty.
class RelayTest : public ::testing::Test {
 protected:
  // The address passed here is not where the relay sends its message: the tests find the requests
  // at the fake cloud's API host instead.
  Answer run(const Request& r, const Session* s) { return execute(r, Route::ovel, "http://127.0.0.1:1", s); }
  Answer run(const Request& r) { return run(r, &session_); }
  std::vector<testkit::RecordedRequest> chats() { return cloud_.requests_to(cloud_.api_host()); }

  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  Session session_ = fixed_token("T0K3N");
};

TEST_F(RelayTest, WithoutASessionNothingIsSent) {
  // A null session is refused before a request is made, as the empty log shows. The kind is
  // Unavailable and not Failed.
  Answer got = run({.prompt = "P"}, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ModelError::unavailable("Ovel needs a signed-in session and this call has none."));
  EXPECT_TRUE(chats().empty());
}

TEST_F(RelayTest, TheRequestIsOneMessageWithTheBearer) {
  struct Case {
    Request request;
    std::string body;
  };
  // System text and prompt travel as one string with a rule between them: "S" and "P" become
  // "S\n\n---\n\nP". The other fields set in the first case leave no trace in the body. What
  // counts is whether a system text is present, not whether it has content: none gives the bare
  // prompt, while an empty one still brings the separator.
  const std::vector<Case> cases = {
      {{.prompt = "P", .system = "S", .model = "ignored", .max_tokens = 5, .num_ctx = 9, .temperature = 0.5f},
       R"({"message":"S\n\n---\n\nP"})"},
      {{.prompt = "P"}, R"({"message":"P"})"},
      {{.prompt = "P", .system = ""}, R"({"message":"\n\n---\n\nP"})"},
  };
  for (const Case& c : cases) {
    Answer got = run(c.request);
    ASSERT_TRUE(got) << got.error().message;
    // The fake's log grows through the loop, so only its last entry belongs to this case.
    auto sent = chats();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "POST");
    EXPECT_EQ(sent.back().path, "/v1/chat");
    EXPECT_EQ(sent.back().header("Authorization"), "Bearer T0K3N");
    EXPECT_EQ(sent.back().body, c.body);
  }
  // The fake's own answer, read whole.
  Answer got = run({.prompt = "P"});
  ASSERT_TRUE(got);
  // The elapsed time differs from run to run. Setting it to zero lets the whole answer be compared
  // at once with one whose ms was left at its default.
  got->ms = 0;
  Completion expected;
  expected.output_tokens = 3;
  expected.text = "fake cloud answer";
  expected.route = "ovel";
  expected.model = "ovel";
  expected.thread_id = "thread-1";
  EXPECT_EQ(*got, expected);
}

TEST_F(RelayTest, TheStreamIsCollectedIntoOneAnswer) {
  struct Case {
    std::string name;
    std::vector<testkit::Piece> pieces;
    // Says how the fake ends the body after the last piece. The cases here all finish properly; a
    // connection that is cut has a test of its own.
    testkit::StreamEnd end;
    Answer expected;
  };
  // An empty optional means that no frame reported the value: a done frame without tokens leaves
  // the count unset, not zero.
  auto ok = [](std::string text, std::optional<std::uint64_t> tokens, std::optional<std::string> thread) {
    Completion c;
    c.output_tokens = tokens;
    c.text = std::move(text);
    c.route = "ovel";
    c.model = "ovel";
    c.thread_id = std::move(thread);
    return Answer(c);
  };
  auto error = [](Kind k, std::string m) { return Answer(std::unexpected(ModelError{k, std::move(m)})); };
  using testkit::StreamEnd;
  // The letter is two bytes in UTF-8. One case below ends a write after the first byte and starts
  // the next write with the second, so the relay has to join the bytes before it reads the JSON.
  const std::string e_acute = "\xc3\xa9";
  // The deltas are joined first and then trimmed at both ends: " Hel" and "lo " give "Hello", and
  // the tool frame between them adds nothing. Text that is all white space counts as no answer and
  // gives Empty, even though a done frame reported a token. An error frame discards the text
  // already collected, so "half" does not come back.
  const std::vector<Case> cases = {
      {"thread, text, done",
       {{0ms, event({{"type", "thread"}, {"id", "t-9"}}) + text_frame(" Hel")},
        {5ms, text_frame("lo ") + event({{"type", "tool"}, {"name", "search"}, {"status", "start"}})},
        {5ms, event({{"type", "done"}, {"tokens", 7}})}},
       StreamEnd::finish, ok("Hello", 7, "t-9")},
      {"a later thread replaces an earlier one, a done frame does not end reading",
       {{0ms, event({{"type", "thread"}, {"id", "a"}}) + event({{"type", "done"}})},
        {5ms, event({{"type", "thread"}, {"id", "b"}}) + text_frame("x")}},
       StreamEnd::finish, ok("x", std::nullopt, "b")},
      {"an error frame after text", {{0ms, text_frame("half") + event({{"type", "error"}, {"message", "quota"}})}},
       StreamEnd::finish, error(Kind::Failed, "quota")},
      {"an error frame without a message", {{0ms, text_frame("half") + event({{"type", "error"}})}},
       StreamEnd::finish, error(Kind::Failed, "Ovel stopped early")},
      {"a last event without its blank line",
       {{0ms, text_frame("kept")}, {5ms, R"(data: {"type":"text","delta":" dropped"})" "\n"}}, StreamEnd::finish,
       ok("kept", std::nullopt, std::nullopt)},
      {"unreadable payloads are skipped",
       {{0ms, "data: {not json\n\n" + event({{"type", "mystery"}}) + event({{"type", "text"}}) + text_frame("y")}},
       StreamEnd::finish, ok("y", std::nullopt, std::nullopt)},
      {"a character split across two writes",
       {{0ms, "data: {\"type\":\"text\",\"delta\":\"caf" + e_acute.substr(0, 1)},
        {5ms, e_acute.substr(1) + "\"}\n\n"}},
       StreamEnd::finish, ok("caf" + e_acute, std::nullopt, std::nullopt)},
      {"nothing but white space", {{0ms, text_frame("  \n ") + event({{"type", "done"}, {"tokens", 1}})}},
       StreamEnd::finish, error(Kind::Empty, "Ovel returned nothing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round sets the same route anew, so the request that follows is answered with this
    // case's stream.
    cloud_.api().stream("POST", "/v1/chat", c.pieces, c.end, 200, "text/event-stream");
    Answer got = run({.prompt = "P"});
    // Only a completion carries a time; when the call failed there is no value to reach into.
    if (got) got->ms = 0;
    EXPECT_EQ(got, c.expected) << (got ? got->text : got.error().message);
  }
}

// The one event is complete and its text was delivered, yet the call fails: without a proper end
// the relay can't know that the answer was whole. A body that ends properly inside an event is
// judged otherwise, as the unfinished event is simply dropped there.
TEST_F(RelayTest, AStreamCutOffIsADroppedConnection) {
  cloud_.api().stream("POST", "/v1/chat", {{0ms, text_frame("some")}}, testkit::StreamEnd::cut, 200,
                      "text/event-stream");
  Answer got = run({.prompt = "P"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Failed);
  // What follows the prefix is the transport's own wording, so the test asks only that there is
  // some.
  EXPECT_TRUE(got.error().message.starts_with("the connection to Ovel dropped: ")) << got.error().message;
  EXPECT_GT(got.error().message.size(), std::string("the connection to Ovel dropped: ").size());
}

// The cloud's answer is held as a model's is: one that never ends, as fast
// as it is read or a token now and then, fails the call at 16 MiB or at the
// answer's time, where the relay gathered it whole for as long as the
// service went on.
TEST_F(RelayTest, AnAnswerWithoutEndStopsAtAModelAnswersBounds) {
  {
    // With default options the body comes as fast as it is read, so the size limit is reached long
    // before the time limit.
    auto written = cloud_.chat_without_end({});
    Answer got = run({.prompt = "P"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), ModelError::failed("Ovel's answer went past 16 MiB without ending, so Ovel stopped it."));
    // The error alone would not show that the connection was closed. The wait confirms it from the
    // peer's side, and it has to come before the count is read, since the peer may still be
    // writing until then.
    EXPECT_TRUE(written->wait_gone(10s));
    // The peer can have written more than the relay read, because bytes also sit in the socket
    // buffers. The margin allows for those.
    EXPECT_LT(written->sent.load(), kMaxAnswerBytes + testkit::kInFlight);
  }
  {
    // The shortened limit is confined to this block. At one write every 100 ms only about 15 fit
    // into 1.5 seconds, so the time limit ends the call and not the size limit, and the message
    // has to name the time.
    ScopedAnswerLimit limit(1500ms);
    auto written = cloud_.chat_without_end({.interval = 100ms, .ceiling = 8 << 10});
    Answer got = run({.prompt = "P"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(),
              ModelError::failed("Ovel's answer did not finish within 1.5 seconds, so Ovel stopped it."));
    EXPECT_TRUE(written->wait_gone(10s));
  }
}

TEST_F(RelayTest, RefusalsAndMissingTokensAreSortedByWhatWouldMendThem) {
  struct Case {
    int status;
    Kind kind;
  };
  // Only 401 is Unavailable, since signing in again mends it. 201 lies in the success range, yet
  // it has to come out as Failed and not be read as an answer.
  for (const Case& c : std::vector<Case>{{401, Kind::Unavailable}, {404, Kind::Failed}, {201, Kind::Failed},
                                         {500, Kind::Failed}}) {
    SCOPED_TRACE(c.status);
    cloud_.api().reply("POST", "/v1/chat", {.status = c.status, .body = R"({"error":"no"})"});
    Answer got = run({.prompt = "P"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, c.kind) << got.error().message;
    if (c.status == 401) {
      EXPECT_EQ(got.error().message, "Your Ovel session has expired. Sign in again.");
    }
  }

  // The requests made above are still in the log, so the check is that the count stays the same.
  // That shows the token is asked for before anything is sent.
  const std::size_t before = chats().size();
  // The flag alone picks the kind: true gives unavailable, false gives failed. The session's
  // message is passed on unchanged in both.
  for (bool not_signed_in : {true, false}) {
    Session refusing{[not_signed_in](std::stop_token) -> std::expected<std::string, Session::Refusal> {
      return std::unexpected(Session::Refusal{not_signed_in, "no token today"});
    }};
    Answer got = run({.prompt = "P"}, &refusing);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), not_signed_in ? ModelError::unavailable("no token today")
                                         : ModelError::failed("no token today"));
  }
  EXPECT_EQ(chats().size(), before);

  // Starts from the fake's own override and changes just the API host, to a port taken as free, so
  // that the connection itself fails and there is no status to judge.
  hosts::Override unreachable = cloud_.override();
  unreachable.hosts.api = fmt::format("http://127.0.0.1:{}", testkit::free_loopback_port());
  ASSERT_TRUE(hosts::set_override(unreachable));
  Answer got = run({.prompt = "P"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::Failed);
  EXPECT_TRUE(got.error().message.starts_with("could not reach Ovel: ")) << got.error().message;
}

TEST_F(RelayTest, TheDebugRowKeepsThePromptAndNeverTheToken) {
  testkit::TempHome home;
  const auto index = home.root() / "index.sqlite3";
  auto main = store::Store::open(index);
  ASSERT_TRUE(main) << main.error();
  // Lets go of a log that may still be attached, so that the rows of this call go to the index of
  // this test.
  debuglog::detach();
  debuglog::attach(index);
  ASSERT_TRUE(run({.prompt = "the prompt", .system = "the system"}));
  // The rows may still be on their way to the store when the call returns; reading them without
  // this wait could find none.
  ASSERT_TRUE(debuglog::flush(10s));
  auto rows = store::debug_calls(*main, "ai", 10);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].route, "ovel");
  EXPECT_EQ((*rows)[0].model, "ovel");
  // The row holds the prompt alone, although the message sent to the cloud has the system text
  // joined in front of it.
  EXPECT_EQ((*rows)[0].sent, "the prompt");
  EXPECT_TRUE((*rows)[0].ok);
  // The record of the HTTP exchange is searched as well as that of the model call. Each row is
  // dumped whole, so the token would be found in whichever column it stood.
  for (const char* kind : {"ai", "http"}) {
    auto all = store::debug_calls(*main, kind, 10);
    ASSERT_TRUE(all);
    for (const auto& row : *all) EXPECT_EQ(text::dump_json(text::Json(row)).find("T0K3N"), std::string::npos);
  }
  // Detaches while the temporary home still exists, so the log does not stay tied to an index
  // whose folder goes away at the end of the test.
  debuglog::detach();
}

}  // namespace
}  // namespace ovel::model
