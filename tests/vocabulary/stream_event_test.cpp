// The wire form of a turn's events, and reading the window's chat messages.
#include "vocabulary/stream_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovel::harness {
namespace {

using text::Json;

// The events are compared as exact text, so key order, the camel-case names and the presence of
// null keys are all fixed by these cases.
TEST(StreamEvent, WireForm) {
  // A control character is written as an escape, while é stays as plain UTF-8. A tool without
  // sources still writes an empty array, and a source without a time writes `when` as null.
  // Infinity and NaN have no form in JSON, so such a speed becomes null, the same as a missing
  // one.
  const std::vector<std::pair<StreamEvent, std::string>> cases = {
      {Token{"Hello"}, R"({"event":"token","data":{"text":"Hello"}})"},
      {Token{"a\"b\\c\nd\x01 é"}, R"({"event":"token","data":{"text":"a\"b\\c\nd\u0001 é"}})"},
      {ToolStart{"search_mail"}, R"({"event":"toolStart","data":{"name":"search_mail"}})"},
      {ToolDone{"Shell", "Codex ran ls", false, {}},
       R"({"event":"toolDone","data":{"name":"Shell","summary":"Codex ran ls","ok":false,"sources":[]}})"},
      {ToolDone{"search_mail", "2 found", true, {{"message", "m1", "Hi", "2026-01-02T03:04:05.000Z"}, {"web", "u", "U", {}}}},
       R"({"event":"toolDone","data":{"name":"search_mail","summary":"2 found","ok":true,"sources":[)"
       R"({"kind":"message","id":"m1","label":"Hi","when":"2026-01-02T03:04:05.000Z"},)"
       R"({"kind":"web","id":"u","label":"U","when":null}]}})"},
      {ApprovalRequired{"c1", "send_mail", "Send it?"},
       R"({"event":"approvalRequired","data":{"callId":"c1","tool":"send_mail","prompt":"Send it?"}})"},
      {Done{}, R"({"event":"done","data":{"evalCount":null,"tokensPerSecond":null}})"},
      {Done{7, 12.5}, R"({"event":"done","data":{"evalCount":7,"tokensPerSecond":12.5}})"},
      {Done{7, 0.1}, R"({"event":"done","data":{"evalCount":7,"tokensPerSecond":0.1}})"},
      {Done{std::nullopt, std::numeric_limits<double>::infinity()},
       R"({"event":"done","data":{"evalCount":null,"tokensPerSecond":null}})"},
      {Done{std::nullopt, std::nan("")}, R"({"event":"done","data":{"evalCount":null,"tokensPerSecond":null}})"},
      {Error{"Claude failed"}, R"({"event":"error","data":{"message":"Claude failed"}})"},
  };
  for (const auto& [event, want] : cases) EXPECT_EQ(body(event), want);
}

TEST(ChatMessage, Reading) {
  struct Case {
    const char* json;
    std::optional<ChatMessage> want;  // none: the read fails
  };
  // A message is either an object or an array of exactly role and content. The object form ignores
  // unknown keys such as `id`, but the array form refuses a third element, because there position
  // alone gives the meaning. Empty content is accepted; null content is not.
  const std::vector<Case> cases = {
      {R"({"role":"user","content":"Hi"})", ChatMessage{"user", "Hi"}},
      {R"({"role":"user","content":"Hi","id":3})", ChatMessage{"user", "Hi"}},
      {R"({"role":"tool","content":""})", ChatMessage{"tool", ""}},
      {R"(["assistant","Hello"])", ChatMessage{"assistant", "Hello"}},
      {R"({"role":"user","content":null})", std::nullopt},
      {R"({"content":"Hi"})", std::nullopt},
      {R"({"role":1,"content":"Hi"})", std::nullopt},
      {R"(["user"])", std::nullopt},
      {R"(["user","a","b"])", std::nullopt},
      {R"(["user",2])", std::nullopt},
      {R"("Hi")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_chat_message(Json::parse(c.json));
    // A case without a wanted message passes only if the read reports a failure; the wording is
    // checked further down for the list.
    if (c.want) {
      EXPECT_EQ(got, *c.want) << c.json;
    } else {
      EXPECT_FALSE(got.has_value()) << c.json;
    }
  }

  // Both forms may be mixed within one list, and the order of the messages is kept.
  auto all = read_chat_messages(Json::parse(R"([{"role":"system","content":"S"},["user","Q"]])"));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, (std::vector<ChatMessage>{{"system", "S"}, {"user", "Q"}}));
  // One bad message fails the whole list instead of being skipped. The index counts from zero, so
  // "message 1" is the second entry, the one without content.
  auto one_bad = read_chat_messages(Json::parse(R"([["user","Q"],{"role":"user"}])"));
  ASSERT_FALSE(one_bad.has_value());
  EXPECT_EQ(one_bad.error(), "message 1: a message needs `content`");
}

}  // namespace
}  // namespace ovel::harness
