// One streamed round against the fake model server and the fake vendors,
// the pieces of each answer chosen by the test: the request, the tokens as
// lines and events complete, the figures, the failures, the cancel, the
// debug row and the booking of a vendor's tokens.
#include "harness/stream.h"

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "debuglog/log.h"
#include "vocabulary/answer_limits.h"
#include "model/streaming_client.h"
#include "net/stream_limits.h"
#include "ollama/server.h"
#include "providers/routing.h"
#include "rt/clock.h"
#include "store/assistant/debug_calls.h"
#include "support/endless_body.h"
#include "support/fake_ollama.h"
#include "support/fake_vendor.h"
#include "support/hostile_model.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::harness::stream {
namespace {

using namespace std::chrono_literals;
using testkit::Piece;
using testkit::StreamEnd;
using text::Json;

std::vector<Json> list(std::string_view json) { return Json::parse(json).get<std::vector<Json>>(); }

const std::vector<Json> kHi = list(R"([{"role":"user","content":"hi"}])");

class StreamRound : public ::testing::Test {
 protected:
  void SetUp() override {
    providers::attach(dir_ / "index.sqlite3");
    ASSERT_NE(providers::STORE.get(), nullptr);
    debuglog::attach(dir_ / "index.sqlite3");
  }
  // The settings' store and the debug log are the process's: each case
  // leaves neither behind, so that the next one writes to its own file.
  void TearDown() override {
    debuglog::detach();
    providers::detach();
  }

  // One round; the tokens it sent are kept in tokens_. `on_token` runs after
  // each token is kept.
  Result<stream::Round> round(const Transport& transport, std::span<const Json> messages = kHi,
                              const control::RunHandle* run = nullptr,
                              std::function<void()> on_token = {},
                              const net::Client& client = model::streaming_client()) {
    tokens_.clear();
    Events events = [&](const StreamEvent& e) {
      ASSERT_TRUE(std::holds_alternative<Token>(e)) << body(e);
      tokens_.push_back(std::get<Token>(e).text);
      if (on_token) on_token();
    };
    return stream_round(client, transport, ollama_.base_url(), "m", messages, events, std::nullopt, run);
  }
  Result<stream::Round> local(std::vector<std::string> pieces, StreamEnd end = StreamEnd::finish) {
    std::vector<Piece> script;
    for (auto& p : pieces) script.push_back({0ms, std::move(p)});
    ollama_.stream("POST", "/api/chat", std::move(script), end);
    return round(Local{});
  }

  std::vector<store::DebugCall> ai_rows() {
    EXPECT_TRUE(debuglog::flush(10s));
    auto rows = store::debug_calls(*providers::STORE.get(), "ai", 50);
    EXPECT_TRUE(rows) << rows.error();
    return rows ? *rows : std::vector<store::DebugCall>{};
  }

  std::string booked(std::string_view provider) {
    auto reader = providers::STORE.get()->read();
    if (!reader) return reader.error();
    auto text = reader->conn().scalar<std::string>(
        "SELECT group_concat(day || ' ' || flavour || ' ' || input_tokens || ' ' || output_tokens || ' ' || calls, "
        "', ') FROM model_usage WHERE provider = ?",
        provider);
    if (!text) return text.error();
    return text->value_or("");
  }

  testkit::TempDir dir_{"ovel-round"};
  testkit::FakeOllama ollama_;
  std::vector<std::string> tokens_;
};

std::string line(std::string_view content) { return Json{{"message", {{"role", "assistant"}, {"content", content}}}}.dump() + "\n"; }

TEST_F(StreamRound, TheLocalRequestByteForByte) {
  ASSERT_TRUE(local({R"({"done":true})" "\n"}));
  auto sent = ollama_.requests_to("POST", "/api/chat");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body,
            R"({"messages":[{"content":"hi","role":"user"}],"model":"m","options":{"num_ctx":8192,)"
            R"("num_predict":1024,"repeat_penalty":1.15},"stream":true,"think":false})");

  const auto tools = list(R"([{"type":"function","function":{"name":"now","parameters":{}}}])");
  ollama_.stream("POST", "/api/chat", {{0ms, "{\"done\":true}\n"}});
  ASSERT_TRUE(stream_round(model::streaming_client(), Local{}, ollama_.base_url(), "m", kHi, {},
                           std::span<const Json>(tools), nullptr));
  EXPECT_TRUE(ollama_.requests_to("POST", "/api/chat").at(1).body.ends_with(
      R"("think":false,"tools":[{"function":{"name":"now","parameters":{}},"type":"function"}]})"));
}

TEST_F(StreamRound, LocalLinesBecomeTokensCallsAndFigures) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> tokens;
    std::optional<std::uint64_t> eval_count;
    std::optional<double> speed;
    std::vector<Call> calls;
  };
  const std::string two = line("Hel") + line("lo");
  const std::string one = line("whole");
  const std::string e_acute = line("caf\xC3\xA9");
  const std::size_t split = e_acute.find('\xA9');
  const std::vector<Case> cases = {
      {"two lines in one piece", {two}, {"Hel", "lo"}},
      {"one line in three pieces", {one.substr(0, 5), one.substr(5, 9), one.substr(14)}, {"whole"}},
      {"a character split between pieces", {e_acute.substr(0, split), e_acute.substr(split)}, {"caf\xC3\xA9"}},
      {"empty content, blank, non-JSON, repeated and nameless lines",
       {line("") + "   \n" + "not json\n" + R"({"message":{"content":"a","content":"b"}})" "\n" +
        R"({"message":{"content":"lost","tool_calls":[{"function":{"arguments":{}}}]}})" "\n" + line("kept")},
       {"kept"}},
      {"figures of the last done chunk",
       {line("x") + R"({"done":true,"eval_count":9,"eval_duration":1})" "\n" +
        R"({"done":true,"eval_count":200,"eval_duration":4000000000})" "\n"},
       {"x"}, 200, 50.0},
      {"no speed without a duration", {R"({"done":true,"eval_count":200,"eval_duration":0})" "\n"}, {}, 200},
      {"no duration at all", {R"({"done":true,"eval_count":200,"eval_duration":null})" "\n"}, {}, 200},
      {"no done chunk", {line("a")}, {"a"}},
      {"text after the last line break is not read", {line("a") + R"({"message":{"content":"b"}})"}, {"a"}},
      {"tool calls in order, arguments normalised",
       {R"({"message":{"content":"","tool_calls":[{"function":{"name":"a","arguments":"{\"a\":1}"}},)"
        R"({"id":"x","function":{"name":"b","arguments":"not json"}}]}})" "\n"
        R"({"message":{"tool_calls":[{"function":{"name":"c","arguments":null}},{"function":{"name":"d","arguments":[1]}}]}})" "\n"},
       {}, std::nullopt, std::nullopt,
       {{std::nullopt, "a", Json{{"a", 1}}}, {std::nullopt, "b", Json::object()}, {std::nullopt, "c", Json::object()},
        {std::nullopt, "d", Json::array({1})}}},
  };
  for (const Case& c : cases) {
    auto got = local(c.pieces);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(tokens_, c.tokens) << c.what;
    std::string joined;
    for (const auto& t : c.tokens) joined += t;
    EXPECT_EQ(got->text, joined) << c.what;
    EXPECT_EQ(got->eval_count, c.eval_count) << c.what;
    EXPECT_EQ(got->tokens_per_second, c.speed) << c.what;
    EXPECT_EQ(got->input_tokens, std::nullopt) << c.what;
    EXPECT_EQ(got->calls, c.calls) << c.what;
  }
}

TEST_F(StreamRound, LocalFailures) {
  auto boom = local({line("before") + R"({"error":"boom"})" "\n" + line("after")});
  ASSERT_FALSE(boom);
  EXPECT_EQ(boom.error(), "boom");
  EXPECT_EQ(tokens_, (std::vector<std::string>{"before"}));

  ollama_.reply("POST", "/api/chat", {.status = 404, .body = " nope \n"});
  auto missing = round(Local{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Ollama returned 404 Not Found: nope");

  auto cut = local({line("one")}, StreamEnd::cut);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("stream broke: ")) << cut.error();

  // A server that answered a round and then went is not answering, and the
  // transport's own words follow.
  auto gone = std::make_unique<testkit::FakeOllama>(testkit::FakeOllama::Options{.models = {"m"}});
  const std::string base = gone->base_url();
  ASSERT_TRUE(stream_round(model::streaming_client(), Local{}, base, "m", kHi, {}, std::nullopt, nullptr));
  gone.reset();
  auto refused = stream_round(model::streaming_client(), Local{}, base, "m", kHi, {}, std::nullopt, nullptr);
  ASSERT_FALSE(refused);
  const std::string prefix = fmt::format("Ollama is not answering at {}. Start it, or choose another model. (", base);
  EXPECT_TRUE(refused.error().starts_with(prefix) && refused.error().size() > prefix.size()) << refused.error();
}

// A peer that never ends its answer, on either road: the round fails with a
// sentence naming the bound it passed, and the peer sees the client go once
// it has sent about that much (what it wrote beyond sat in the sockets'
// buffers, never in the round's).
TEST_F(StreamRound, AnAnswerWithoutEndStopsAtItsBoundWithASentence) {
  using testkit::HostileModel;
  using Form = HostileModel::Form;
  using Behaviour = HostileModel::Behaviour;
  constexpr std::uint64_t kBuffered = 32u << 20;
  struct Case {
    Form form;
    Behaviour behaviour;
    std::string sentence;
    std::uint64_t cap;
  };
  const std::vector<Case> cases = {
      {Form::chat_lines, Behaviour::endless_line,
       "Ollama sent a line longer than 1 MiB without ending it, so Ovel stopped reading the answer.",
       net::kMaxStreamLine},
      {Form::chat_lines, Behaviour::endless_tokens,
       "Ollama's answer went past 16 MiB without ending, so Ovel stopped it.", model::kMaxAnswerBytes},
      {Form::chat_lines, Behaviour::drip, "Ollama's answer did not finish within 1.5 seconds, so Ovel stopped it.",
       0},
      {Form::anthropic_events, Behaviour::endless_line,
       "Anthropic sent an event longer than 1 MiB without ending it, so Ovel stopped reading the answer.",
       net::kMaxStreamLine},
      {Form::anthropic_events, Behaviour::endless_tokens,
       "Anthropic's answer went past 16 MiB without ending, so Ovel stopped it.", model::kMaxAnswerBytes},
      {Form::anthropic_events, Behaviour::drip,
       "Anthropic's answer did not finish within 1.5 seconds, so Ovel stopped it.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    // A byte every 100 ms: never silent for long, never done.
    HostileModel server(c.form, c.behaviour, 100ms);
    // Only the drip is meant to meet the time limit.
    std::optional<model::ScopedAnswerLimit> limit;
    if (c.behaviour == Behaviour::drip) limit.emplace(1500ms);
    const Transport transport =
        c.form == Form::chat_lines ? Transport(Local{}) : Transport(Api{server.url(), "k", providers::Provider::claude});
    auto got = stream_round(model::streaming_client(), transport, server.base_url(), "m", kHi, {}, std::nullopt,
                            nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.sentence);
    EXPECT_TRUE(server.wait_gone(10s));
    EXPECT_LT(server.bytes_sent(), c.cap + kBuffered);
  }
}

// A refusal whose body never ends, on either road: the round's sentence
// quotes it as far as the refusal's cap, marked cut, where it quoted nothing
// once the round's limit had run out; nothing past the cap is read.
TEST_F(StreamRound, ARefusalThatNeverEndsIsQuotedCut) {
  const std::string opening = "model runner crashed: ";
  const std::string quoted = opening + std::string(4096 - opening.size(), 'x') + "\u2026";
  const std::string detail = opening + std::string(300 - opening.size(), 'x');
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "vendor");
    testkit::EndlessBody endless({.status = 500, .opening = opening});
    const Transport transport = local ? Transport(Local{})
                                      : Transport(Api{endless.base_url() + "/v1/messages", "k", providers::Provider::claude});
    auto got = stream_round(model::streaming_client(), transport, endless.base_url(), "m", kHi, {}, std::nullopt, nullptr);
    ASSERT_FALSE(got);
    ASSERT_LT(got.error().size(), 5000u);
    EXPECT_EQ(got.error(), local ? "Ollama returned 500 Internal Server Error: " + quoted
                                 : "Anthropic is having trouble right now (500). (" + detail + ")");
    EXPECT_TRUE(endless.wait_gone(10s));
    EXPECT_LT(endless.bytes_sent(), testkit::kInFlight);
  }
}

// A refusal whose body comes slowly is quoted as far as it came within the
// refusal's own short wait, where the round held the chat for its whole
// limit and then quoted nothing.
TEST_F(StreamRound, ARefusalSentSlowlyIsQuotedAsFarAsItCame) {
  model::ScopedAnswerLimit limit(120s);
  ollama_.stream("POST", "/api/chat", {{0ms, "model runner crashed"}}, StreamEnd::stall, 500);
  auto got = round(Local{});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Ollama returned 500 Internal Server Error: model runner crashed\u2026");
}

// The cancel ends the round at once although the server has gone silent,
// with the text so far and no error; the streaming client alone would wait
// 150 s.
TEST_F(StreamRound, ACancelEndsASilentStreamWithTheTextSoFar) {
  control::RunHandle run;
  ollama_.stream("POST", "/api/chat", {{0ms, line("one ")}, {0ms, line("two")}}, StreamEnd::stall);
  const auto started = std::chrono::steady_clock::now();
  auto got = round(Local{}, kHi, &run, [&] {
    if (tokens_.size() == 2) run.cancel();
  });
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->text, "one two");
  EXPECT_LT(took, 5s);

  // Cancelled before it began: nothing, and no failure either.
  auto nothing = round(Local{}, kHi, &run);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(nothing->text, "");
}

// A round whose turn was stopped before its request went, with no run to
// cancel: the server answered all along, so it is not taken for one that
// stopped answering, and the round fails no more than a cancelled run's.
TEST_F(StreamRound, ATurnStoppedBeforeItsRequestLeavesTheServerAnswering) {
  ASSERT_TRUE(local({line("hello")}));
  std::stop_source ending;
  ending.request_stop();
  auto got = stream_round(model::streaming_client(), Local{}, ollama_.base_url(), "m", kHi, {}, std::nullopt,
                          nullptr, ending.get_token());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->text, "");
  EXPECT_EQ(ollama::stopped_answering(ollama_.base_url()), std::nullopt);
}

TEST_F(StreamRound, OneDebugRowPerRound) {
  const auto messages = list(R"([{"role":"system","content":"S"},{"role":"user","content":"the question"},
                                 {"role":"system","content":"late rule"}])");
  ollama_.stream("POST", "/api/chat", {{0ms, line("the answer")}});
  ASSERT_TRUE(round(Local{}, messages));
  ollama_.reply("POST", "/api/chat", {.status = 500, .body = "down"});
  ASSERT_FALSE(round(Local{}, list(R"([{"role":"system","content":"S"}])")));

  auto rows = ai_rows();  // newest first
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].route, "local");
  EXPECT_EQ(rows[1].model, "m");
  EXPECT_EQ(rows[1].sent, "the question");
  EXPECT_EQ(rows[1].response, "the answer");
  EXPECT_TRUE(rows[1].ok);
  EXPECT_EQ(rows[1].error, std::nullopt);
  EXPECT_EQ(rows[0].sent.value_or(""), "");  // only system messages
  EXPECT_EQ(rows[0].response, std::nullopt);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].error, "Ollama returned 500 Internal Server Error: down");

  EXPECT_EQ(last_sent(list(R"([{"role":"user","content":"a"},{"content":"no role"}])")), "no role");
  EXPECT_EQ(last_sent(list(R"([{"role":"user","content":["not text"]},{"role":"system","content":"s"}])")), "");
}

// The vendors: the fake's own streamed answers, then scripted ones.
class VendorRound : public StreamRound {
 protected:
  Api claude() const { return {vendor_.base_url() + "/v1/messages", "sk-ant-KEY-0461", providers::Provider::claude}; }
  Api openai() const { return {vendor_.base_url() + "/v1/responses", "sk-ant-KEY-0461", providers::Provider::openai}; }
  void script(const std::string& path, std::vector<std::string> events, StreamEnd end) {
    std::vector<Piece> pieces;
    for (auto& e : events) pieces.push_back({0ms, std::move(e)});
    vendor_.http().stream("POST", path, std::move(pieces), end, 200, "text/event-stream");
  }

  // 23:30 in Berlin: the booking's day is the local one.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T22:30:00Z"), text::find_zone("Europe/Berlin")};
  rt::ScopedClock scoped_{clock_};
  testkit::FakeVendor vendor_{{.key = "sk-ant-KEY-0461", .answer = "vendor words"}};
};

const std::string kStart = testkit::sse(
    "message_start", {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 5}, {"output_tokens", 1}}}}}});
std::string delta(std::string_view text) {
  return testkit::sse("content_block_delta", {{"type", "content_block_delta"},
                                              {"index", 0},
                                              {"delta", {{"type", "text_delta"}, {"text", text}}}});
}

TEST_F(VendorRound, TextEventsBecomeTokensAndTheTokensAreBooked) {
  for (const Api& api : {claude(), openai()}) {
    auto got = round(api);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->text, "vendor words");
    std::string joined;
    for (const auto& t : tokens_) joined += t;
    EXPECT_EQ(joined, "vendor words");
    EXPECT_GE(tokens_.size(), 2u);
    EXPECT_EQ(got->input_tokens, 11u);
    EXPECT_EQ(got->eval_count, 7u);
    EXPECT_EQ(got->tokens_per_second, std::nullopt);
  }
  EXPECT_EQ(booked("claude"), "2026-03-01 api 11 7 1");
  EXPECT_EQ(booked("openai"), "2026-03-01 api 11 7 1");
}

TEST_F(VendorRound, Failures) {
  Api wrong = claude();
  wrong.key = "sk-ant-WRONG-0462";
  auto refused = round(wrong);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Anthropic refused the saved key.")) << refused.error();

  testkit::FakeOllama closed({.listen_when = dir_ / "never"});
  auto offline = round(Api{closed.base_url() + "/v1/responses", "k", providers::Provider::openai});
  ASSERT_FALSE(offline);
  EXPECT_TRUE(offline.error().starts_with("Could not reach OpenAI. Are you online? (")) << offline.error();

  vendor_.http().hang("POST", "/v1/messages");
  auto quick = net::Client::build({.connect_timeout = 2s, .read_timeout = 200ms});
  ASSERT_TRUE(quick);
  auto silent = round(claude(), kHi, nullptr, {}, *quick);
  ASSERT_FALSE(silent);
  EXPECT_TRUE(silent.error().starts_with("Anthropic did not answer within 180s. (")) << silent.error();

  script("/v1/responses", {testkit::sse("response.output_text.delta", {{"type", "response.output_text.delta"}, {"delta", "par"}})},
         StreamEnd::cut);
  auto broken = round(openai());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("OpenAI stopped answering: ")) << broken.error();
  EXPECT_EQ(tokens_, (std::vector<std::string>{"par"}));
}

TEST_F(VendorRound, AnAnswerClosedBeforeItsEndFailsAfterTheBooking) {
  script("/v1/messages", {kStart, delta("half")}, StreamEnd::finish);
  auto unfinished = round(claude());
  ASSERT_FALSE(unfinished);
  EXPECT_EQ(unfinished.error(), "Anthropic ended the answer without finishing it.");
  EXPECT_EQ(booked("claude"), "2026-03-01 api 5 0 1");  // output is counted from message_delta

  // Cancelled mid-answer instead: success, and no word of an unfinished answer.
  control::RunHandle run;
  vendor_.http().stream("POST", "/v1/messages", {{0ms, kStart + delta("so ")}, {0ms, delta("far")}}, StreamEnd::stall, 200,
                        "text/event-stream");
  auto cancelled = round(claude(), kHi, &run, [&] {
    if (tokens_.size() == 2) run.cancel();
  });
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(cancelled->text, "so far");
  EXPECT_EQ(booked("claude"), "2026-03-01 api 10 0 2");
}

TEST_F(VendorRound, TheKeyNeverReachesADebugRow) {
  ASSERT_TRUE(round(claude()));
  Api wrong = openai();
  wrong.key = "sk-ant-WRONG-0462";
  ASSERT_FALSE(round(wrong));
  EXPECT_TRUE(debuglog::flush(10s));
  std::size_t rows = 0;
  for (const char* kind : {"ai", "http"}) {
    auto all = store::debug_calls(*providers::STORE.get(), kind, 20);
    ASSERT_TRUE(all) << all.error();
    for (const auto& row : *all) {
      const std::string written = text::dump_json(Json(row));
      EXPECT_EQ(written.find("KEY-0461"), std::string::npos) << written;
      EXPECT_EQ(written.find("WRONG-0462"), std::string::npos) << written;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 4u);
  auto ai = ai_rows();
  ASSERT_EQ(ai.size(), 2u);
  EXPECT_EQ(ai[0].route, "openai");
  EXPECT_EQ(ai[1].route, "claude");
}

}  // namespace
}  // namespace ovel::harness::stream
