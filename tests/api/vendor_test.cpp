// The vendor APIs over the wire, against the loopback fake vendor: what a
// one-shot call sends and reads, and a streamed round read as the harness
// reads it while it arrives.
#include <gtest/gtest.h>

#include <memory>

#include "api/one_shot.h"
#include "api/round.h"
#include "vocabulary/answer_limits.h"
#include "debuglog/send.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/endless_body.h"
#include "support/fake_vendor.h"
#include "text/unicode.h"

namespace ovel::api {
namespace {

using testkit::FakeVendor;
using testkit::Millis;
using testkit::Piece;
using text::Json;

// Runs one-shot calls and streamed rounds against a fake vendor on loopback, then checks both what
// the caller gets back and the requests the fake recorded. The fixture scopes the keychain to an
// in-memory backend, so a test can swap a key between two calls. A test sets the next answer
// through vendor_.http(), and a later answer for the same path takes the place of the earlier one.
// Streams go through read_round, which joins pieces into events and feeds them to a RoundReader.
class Vendor : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored with a space and a newline around it on purpose: the header is later expected to be
    // exactly "k", so the key has to be trimmed before it is sent.
    secrets_->put("app.ovel.desktop", "anthropic-api-key", " k\n");
    secrets_->put("app.ovel.desktop", "openai-api-key", "k");
  }

  // Declared before scoped_, which is built from it, since members are initialised in declaration
  // order. The fixture keeps its own handle so that tests can replace keys later.
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  FakeVendor vendor_;
  // Has to come after vendor_, which makes it, and is therefore also destroyed before it.
  FakeVendor::Here here_ = vendor_.point_here();
};

TEST_F(Vendor, OneShotsSendTheKeyInTheVendorsHeaders) {
  // 0.5 is exact in binary, so the float prints as 0.5 in the body compared below; a value like
  // 0.7f could show extra digits once widened to double.
  const model::Request request{.prompt = "Q", .system = "S", .max_tokens = 50, .temperature = 0.5f};
  auto a = one_shot(Provider::claude, "claude-haiku-4-5", request);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(*a, (model::Completion{.input_tokens = 11, .output_tokens = 7, .text = "fake vendor answer",
                                   .route = "claude", .model = "claude-haiku-4-5"}));
  // Only the prompt is given, so the body checked below shows the defaults: 5120 output tokens,
  // low effort, and no system text or temperature.
  auto o = one_shot(Provider::openai, "gpt-6.1-sol", {.prompt = "Q"});
  ASSERT_TRUE(o) << o.error().message;
  EXPECT_EQ(o->route, "openai");

  const auto anthropic = vendor_.requests_to("/v1/messages").at(0);
  EXPECT_EQ(anthropic.header("x-api-key"), "k");
  EXPECT_EQ(anthropic.header("anthropic-version"), "2023-06-01");
  EXPECT_FALSE(anthropic.has_header("Authorization"));
  // Compared as text, not as parsed JSON, so the order of the fields is pinned too: the optional
  // system and temperature come after stream.
  EXPECT_EQ(anthropic.body,
            R"({"model":"claude-haiku-4-5","max_tokens":50,"messages":[{"role":"user","content":"Q"}],)"
            R"("stream":false,"system":"S","temperature":0.5})");
  const auto openai = vendor_.requests_to("/v1/responses").at(0);
  EXPECT_EQ(openai.header("Authorization"), "Bearer k");
  EXPECT_FALSE(openai.has_header("x-api-key"));
  EXPECT_EQ(openai.body,
            R"({"model":"gpt-6.1-sol","input":[{"role":"user","content":"Q"}],"max_output_tokens":5120,)"
            R"("store":false,"stream":false,"reasoning":{"effort":"low"}})");
}

TEST_F(Vendor, OneShotFailures) {
  secrets_->put("app.ovel.desktop", "openai-api-key", "wrong");
  auto refused = one_shot(Provider::openai, "gpt-6.1-sol", {.prompt = "Q"});
  ASSERT_FALSE(refused);
  // The vendor's own reason is kept, in brackets, after the sentence meant for the user.
  EXPECT_EQ(refused.error(), model::ModelError::unavailable("OpenAI refused the saved key. Check it in Integrations "
                                                            "\u203a AI. (Incorrect API key provided)"));

  secrets_->put("app.ovel.desktop", "openai-api-key", "   ");
  // A key of spaces alone counts as no key, and the call fails before anything is sent. The count
  // below therefore stays at 1, which is the refused call above.
  EXPECT_EQ(one_shot(Provider::openai, "gpt-6.1-sol", {.prompt = "Q"}).error(),
            model::ModelError::unavailable("No OpenAI key is saved. Add one in Integrations \u203a AI."));
  EXPECT_EQ(vendor_.requests_to("/v1/responses").size(), 1u);

  vendor_.http().reply("POST", "/v1/messages", {.status = 200, .body = "<html>", .content_type = "text/html"});
  auto unreadable = one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
  ASSERT_FALSE(unreadable);
  // Status 200 is not enough: a body that cannot be parsed is Failed, whereas a refused or missing
  // key is Unavailable.
  EXPECT_EQ(unreadable.error().kind, model::ModelError::Kind::Failed);
  EXPECT_TRUE(unreadable.error().message.starts_with("could not read Anthropic's answer: ")) << unreadable.error().message;

  vendor_.http().reply("POST", "/v1/messages",
                       {.status = 200, .body = R"({"content":[{"type":"text","text":" \n "}],"model":"claude-other"})",
                        .content_type = "application/json"});
  // The text is trimmed before it is judged empty, and the error names the model that was asked
  // for, not the "claude-other" of the reply.
  EXPECT_EQ(one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"}).error(),
            model::ModelError::empty("claude-sonnet-5-5 returned nothing"));

  vendor_.http().reply("POST", "/v1/messages",
                       {.status = 200, .body = R"({"content":[{"type":"text","text":" hi "}],"model":"claude-other",)"
                                               R"("stop_reason":"max_tokens"})",
                        .content_type = "application/json"});
  auto renamed = one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
  ASSERT_TRUE(renamed);
  // Here the reply decides: " hi " is trimmed to "hi", the model is the one the reply names, and
  // the stop reason max_tokens sets truncated. The reply has no usage, so the token counts keep
  // their defaults.
  EXPECT_EQ(*renamed, (model::Completion{.text = "hi", .route = "claude", .model = "claude-other", .truncated = true}));

  // A redirect is not followed: the key goes nowhere else.
  vendor_.http().reply("POST", "/v1/messages",
                       {.status = 307, .body = "moved", .headers = {{"Location", vendor_.base_url() + "/elsewhere"}}});
  EXPECT_EQ(one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"}).error(),
            model::ModelError::failed("Anthropic returned 307: moved"));
  // The redirect points back at the same fake vendor, so a client that followed it would leave a
  // request here.
  EXPECT_TRUE(vendor_.requests_to("/elsewhere").empty());

  vendor_.http().hang("POST", "/v1/messages");
  // Shortens the real wait to 200 ms while the sentence still speaks of 180s. It stays in force to
  // the end of the scope, so the calls that need the normal limit come before it.
  ScopedOneShotLimit limit(Millis{200});
  auto late = one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, model::ModelError::Kind::Unavailable);
  EXPECT_TRUE(late.error().message.starts_with("Anthropic did not answer within 180s. (")) << late.error().message;
}

// An answer that never ends stops at the cap of a model answer, and a
// refusal that never ends is read only as far as the refusal's cap.
TEST_F(Vendor, AnAnswerOrARefusalThatNeverEndsIsReadToItsCap) {
  {
    // The opening leaves a JSON string unclosed, so the answer can never become complete and only
    // the cap can end the read.
    testkit::EndlessBody endless({.opening = R"({"content":[{"type":"text","text":")"});
    vendor_.http().route("POST", "/v1/messages", endless.handler(vendor_.http()));
    auto got = one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
    ASSERT_FALSE(got);
    // Stops the test first if the message is huge; otherwise a failed comparison below would print
    // megabytes of answer.
    ASSERT_LT(got.error().message.size(), 1000u);
    EXPECT_EQ(got.error(), model::ModelError::failed("Anthropic's answer went past 16 MiB without ending, so Ovel stopped it."));
    EXPECT_TRUE(endless.wait_gone(Millis{10'000}));
    // The margin covers bytes the server had already sent but the client had not read when it
    // stopped.
    EXPECT_LT(endless.bytes_sent(), model::kMaxAnswerBytes + testkit::kInFlight);
  }
  {
    testkit::EndlessBody endless({.status = 500, .opening = "overloaded: "});
    vendor_.http().route("POST", "/v1/messages", endless.handler(vendor_.http()));
    auto got = one_shot(Provider::claude, "claude-sonnet-5-5", {.prompt = "Q"});
    ASSERT_FALSE(got);
    // The quoted part of a refusal is 300 characters: "overloaded: " takes 12 and the filler the
    // other 288.
    EXPECT_EQ(got.error(), model::ModelError::unavailable("Anthropic is having trouble right now (500). (overloaded: " +
                                                         std::string(300 - 12, 'x') + ")"));
    EXPECT_TRUE(endless.wait_gone(Millis{10'000}));
    EXPECT_LT(endless.bytes_sent(), testkit::kInFlight);
  }
}

// The harness's reading of one round: send, decode, cut, feed.
struct Read {
  std::vector<std::string> texts;
  // Read when the first text arrives; stays 0 if no text comes.
  std::size_t pieces_at_first_text = 0;
  // Only a default so that the struct can be built; read_round replaces it with a reader for its
  // own provider.
  RoundReader reader{Provider::claude};
};

// Reports trouble with EXPECT, because gtest's ASSERT macros need a function returning void and
// this one returns the Read.
Read read_round(FakeVendor& vendor, Provider p, const Json& body) {
  Read out{.reader = RoundReader(p)};
  auto http = client();
  EXPECT_TRUE(http);
  auto response = debuglog::send_logged(*http, post(p, "k", body));
  EXPECT_TRUE(response && response->ok());
  // The buffer and the decoder live outside the loop because an event or a character may be split
  // between pieces; each holds the unfinished part until the next piece.
  SseBuffer buffer;
  text::Utf8Decoder utf8;
  for (;;) {
    auto piece = response->next();
    EXPECT_TRUE(piece) << piece.error().message;
    // An error and the normal end of the body both leave the loop; only the error has been
    // reported by the line above.
    if (!piece || !*piece) break;
    buffer.append(utf8.feed(**piece));
    for (const std::string& data : drain_sse(buffer)) {
      auto fed = out.reader.feed(data);
      EXPECT_TRUE(fed) << fed.error();
      // An event may be read well and still carry no text, such as message_start, so both the
      // result and its optional are tested.
      if (fed && *fed) {
        if (out.texts.empty()) out.pieces_at_first_text = vendor.http().pieces_sent("POST", p == Provider::claude ? "/v1/messages" : "/v1/responses");
        out.texts.push_back(**fed);
      }
    }
  }
  return out;
}

TEST_F(Vendor, ARoundSplitMidEventAndMidCharacterArrivesWholeAndAtOnce) {
  const std::string events =
      testkit::sse("message_start", {{"type", "message_start"}, {"message", {{"usage", {{"input_tokens", 4}}}}}}) +
      testkit::sse("content_block_delta", {{"type", "content_block_delta"}, {"index", 0},
                                           {"delta", {{"type", "text_delta"}, {"text", "Caf\u00e9 "}}}}) +
      testkit::sse("content_block_delta", {{"type", "content_block_delta"}, {"index", 0},
                                           {"delta", {{"type", "text_delta"}, {"text", "\u2603 ok"}}}}) +
      testkit::sse("message_delta", {{"type", "message_delta"}, {"usage", {{"output_tokens", 3}}}}) +
      testkit::sse("message_stop", {{"type", "message_stop"}});
  // Cut inside the first delta's "é" (two bytes) and inside the snowman (three).
  const std::size_t e = events.find("\u00e9") + 1;
  // The snowman is E2 98 83; adding 2 leaves only 83 for the third piece.
  const std::size_t snow = events.find("\u2603") + 2;
  const std::vector<Piece> pieces = {{Millis{0}, events.substr(0, e)},
                                     {Millis{200}, events.substr(e, snow - e)},
                                     {Millis{200}, events.substr(snow)}};
  vendor_.http().stream("POST", "/v1/messages", pieces, testkit::StreamEnd::finish, 200, "text/event-stream");

  Read r = read_round(vendor_, Provider::claude, round_body(Provider::claude, "claude-sonnet-5-5",
                                                            std::vector<Json>{{{"role", "user"}, {"content", "hi"}}}));
  EXPECT_EQ(r.texts, (std::vector<std::string>{"Caf\u00e9 ", "\u2603 ok"}));
  // The first delta is complete once piece 2 is in, and piece 3 follows 200 ms later, so the count
  // should be 2 of 3. A reader that waited for the whole body would see 3.
  EXPECT_LT(r.pieces_at_first_text, pieces.size());  // shown before the stream ended
  EXPECT_EQ(r.reader.text, "Caf\u00e9 \u2603 ok");
  // The 4 comes from message_start and the 3 from message_delta; done is set by the end of the
  // message.
  EXPECT_EQ(r.reader.input_tokens, 4u);
  EXPECT_EQ(r.reader.output_tokens, 3u);
  EXPECT_TRUE(r.reader.done);
}

TEST_F(Vendor, TheBuiltInStreamsReadToTheEnd) {
  for (Provider p : {Provider::claude, Provider::openai}) {
    Read r = read_round(vendor_, p, round_body(p, p == Provider::claude ? "claude-sonnet-5-5" : "gpt-6.1-sol",
                                               std::vector<Json>{{{"role", "user"}, {"content", "hi"}}}));
    EXPECT_EQ(r.reader.text, "fake vendor answer");
    // The sentence arrives in two deltas for both providers, so a reader that only delivered the
    // joined text would fail here.
    EXPECT_EQ(r.texts.size(), 2u);
    EXPECT_EQ(r.reader.input_tokens, 11u);
    EXPECT_EQ(r.reader.output_tokens, 7u);
    EXPECT_TRUE(r.reader.done);
  }
}

}  // namespace
}  // namespace ovel::api
