// The vendor side of a streamed round: the request body built from the
// harness's conversation, the event cutter, and the reader of each event.
#include "api/round.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovel::api {
namespace {

using harness::stream::Call;
using text::Json;

// Checks what goes out to each vendor and what is read back, without a network. Conversations are
// written as JSON and passed to round_body, whose result is compared as dumped text, so the order
// of members counts too. In the other direction, byte pieces go through an SseBuffer and drain_sse
// to become event strings, and such strings are fed to a RoundReader, which gathers text, tool
// calls, token counts and the end of the round. Malformed input mixed in with the good shows what
// is dropped and what is replaced.
std::vector<Json> conversation(std::string_view json) { return Json::parse(json).get<std::vector<Json>>(); }

Json body_of(Provider p, std::string_view messages, std::optional<std::string_view> tools = std::nullopt) {
  const auto m = conversation(messages);
  // Without tools the call leaves the argument out, which keeps "no list given" apart from the
  // empty list tested further down.
  if (!tools) return round_body(p, "m", m);
  // The span passed on does not own its elements, so the parsed tools need a named variable that
  // lives through the call.
  const auto t = conversation(*tools);
  return round_body(p, "m", m, std::span<const Json>(t));
}

TEST(RoundBody, AnthropicMergesTurnsOfOneRoleAndOpensWithTheFounder) {
  // The system texts are gathered from anywhere in the conversation, skipping the blank one, and
  // joined as "A\n\nB". The greeting goes because it comes before the first user turn, and the
  // blank user message and the unknown role go too. The tool result becomes a user turn and so
  // merges with "and y?".
  const Json body = body_of(Provider::claude, R"([
      {"role":"system","content":"A"},
      {"role":"assistant","content":"Hi, I am Ovel"},
      {"role":"system","content":"  "},
      {"role":"user","content":"find x"},
      {"role":"assistant","content":"","tool_calls":[{"function":{"name":"search_mail","arguments":"{\"q\":\"x\"}"}}]},
      {"role":"tool","content":"3 found"},
      {"role":"user","content":"and y?"},
      {"role":"user","content":"   "},
      {"role":"critic","content":"skipped"},
      {"role":"system","content":"B"}])");
  EXPECT_EQ(text::dump_json(body),
            R"({"model":"m","max_tokens":8192,"messages":[)"
            R"({"role":"user","content":[{"type":"text","text":"find x"}]},)"
            R"({"role":"assistant","content":[{"type":"tool_use","id":"call_1","name":"search_mail","input":{"q":"x"}}]},)"
            R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"call_1","content":"3 found"},)"
            R"({"type":"text","text":"and y?"}]}],"stream":true,"system":"A\n\nB"})");
}

TEST(RoundBody, ResultsPairWithCallsInOrder) {
  // A call without an id is numbered by its place among the calls, counting those that have one:
  // the third is call_3 although "own" stands before it. Arguments that are missing or are not an
  // object, such as "[1]", become {}.
  const char* messages = R"([
      {"role":"user","content":"go"},
      {"role":"assistant","content":"two things","tool_calls":[
        {"function":{"name":"a","arguments":{"n":1}}},
        {"id":"own","function":{"name":"b","arguments":"[1]"}},
        {"function":{"name":"c"}}]},
      {"role":"tool","content":"ra"},
      {"role":"tool","content":"rc","tool_call_id":"call_3"},
      {"role":"tool","content":"rb"},
      {"role":"tool","content":"extra"}])";
  const Json openai = body_of(Provider::openai, messages);
  // "ra" takes the first call and "rc" names call_3 itself, so "rb" gets "own", the one still
  // unanswered. "extra" finds no open call and falls to the last one, call_3.
  EXPECT_EQ(text::dump_json(openai["input"]),
            R"([{"role":"user","content":"go"},{"role":"assistant","content":"two things"},)"
            R"({"type":"function_call","call_id":"call_1","name":"a","arguments":"{\"n\":1}"},)"
            R"({"type":"function_call","call_id":"own","name":"b","arguments":"{}"},)"
            R"({"type":"function_call","call_id":"call_3","name":"c","arguments":"{}"},)"
            R"({"type":"function_call_output","call_id":"call_1","output":"ra"},)"
            R"({"type":"function_call_output","call_id":"call_3","output":"rc"},)"
            R"({"type":"function_call_output","call_id":"own","output":"rb"},)"
            R"({"type":"function_call_output","call_id":"call_3","output":"extra"}])");
  const Json claude = body_of(Provider::claude, messages);
  std::vector<std::string> answered;
  // Index 2 is the user turn holding the results, after the question and the assistant's turn. The
  // pairing must be the same for both vendors.
  for (const Json& block : claude["messages"][2]["content"]) answered.push_back(block["tool_use_id"]);
  EXPECT_EQ(answered, (std::vector<std::string>{"call_1", "call_3", "own", "call_3"}));
}

TEST(RoundBody, OpenAiMembersAndTools) {
  // The second tool has no description and a string where its schema should be. It is still sent,
  // with a null description and an empty object schema.
  const Json body = body_of(Provider::openai, R"([{"role":"system","content":"S"},{"role":"user","content":"q"}])",
                            R"([{"function":{"name":"search_mail","description":"Find mail","parameters":{"type":"object",
                                 "properties":{"q":{"type":"string"}}}}},
                                {"function":{"name":"now","parameters":"not a schema"}}])");
  EXPECT_EQ(text::dump_json(body),
            R"({"model":"m","input":[{"role":"user","content":"q"}],"max_output_tokens":12288,"store":false,)"
            R"("stream":true,"instructions":"S","tools":[)"
            R"({"type":"function","name":"search_mail","description":"Find mail","parameters":{"type":"object",)"
            R"("properties":{"q":{"type":"string"}}}},)"
            R"({"type":"function","name":"now","description":null,"parameters":{"type":"object","properties":{}}}]})");
  // The output limit depends on the model name: this one gets 8192, while "m" above gets 12288. An
  // empty conversation is accepted.
  EXPECT_EQ(round_body(Provider::openai, "gpt-6-luna", {})["max_output_tokens"], 8192);

  // The same fallback schema applies for a tool with no parameters, under this vendor's member
  // name input_schema.
  const Json claude = body_of(Provider::claude, R"([{"role":"user","content":"q"}])", R"([{"function":{"name":"now"}}])");
  EXPECT_EQ(text::dump_json(claude["tools"]),
            R"([{"name":"now","description":null,"input_schema":{"type":"object","properties":{}}}])");
  // An empty tool list is no tools member.
  EXPECT_FALSE(body_of(Provider::claude, R"([{"role":"user","content":"q"}])", "[]").contains("tools"));
}

// Cuts `stream` into pieces of `size` bytes and drains after each, as the
// round does.
std::vector<std::string> drained(std::string_view stream, std::size_t size) {
  // One buffer lives through all the pieces, so an event cut in two is completed by a later
  // append.
  SseBuffer buffer;
  std::vector<std::string> out;
  // substr shortens the last piece by itself when fewer than `size` bytes remain. A size of 0
  // would never advance.
  for (std::size_t i = 0; i < stream.size(); i += size) {
    buffer.append(stream.substr(i, size));
    for (auto& e : drain_sse(buffer)) out.push_back(std::move(e));
  }
  return out;
}

TEST(DrainSse, EventsWhateverThePieces) {
  // Several data lines in one event are joined with a newline, so the third event gives "two\n
  // lines", its second line keeping one of its two spaces. The last line has no blank line after
  // it and must not come out.
  const std::string stream =
      "event: a\r\ndata: {\"x\":1}\r\n\r\n"     // CRLF
      ": a comment\n\n"                         // no data: nothing
      "id: 7\ndata:two\ndata:  lines\n\n"      // one space dropped, not two
      "data: \n\n"                              // an empty data line is an event
      "data: last\r\n\r\n"
      "data: unfinished";
  const std::vector<std::string> want = {"{\"x\":1}", "two\n lines", "", "last"};
  // One-byte pieces part each CR from its LF and each field name from its value; the whole length
  // covers the case of a single append.
  for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    EXPECT_EQ(drained(stream, size), want) << size;
  }
  SseBuffer buffer;
  buffer.append("data: a\n\ndata: par");
  EXPECT_EQ(drain_sse(buffer), (std::vector<std::string>{"a"}));
  // Draining removes the finished event and keeps the unfinished bytes for the next append.
  EXPECT_EQ(buffer.pending(), "data: par");
  buffer.append("tial\r");
  // The CR alone finishes nothing. The event is complete once the LF and then a whole blank line
  // have come in.
  EXPECT_TRUE(drain_sse(buffer).empty());
  buffer.append("\n\r\n");
  EXPECT_EQ(drain_sse(buffer), (std::vector<std::string>{"partial"}));
  EXPECT_EQ(buffer.pending(), "");
  // A lone CR is no line end.
  buffer.append("data: a\rb\n\n");
  EXPECT_EQ(drain_sse(buffer), (std::vector<std::string>{"a\rb"}));
}

struct Fed {
  std::vector<std::string> texts;
  std::vector<std::string> errors;
};

// Sorts the three outcomes of feed: an error, a piece of text, or success with nothing to show,
// which is left unrecorded. The reader belongs to the caller, so what it has gathered stays
// readable and more events can follow.
Fed feed_all(RoundReader& reader, std::initializer_list<std::string_view> events) {
  Fed f;
  for (std::string_view e : events) {
    auto got = reader.feed(e);
    if (!got) f.errors.push_back(got.error());
    else if (*got) f.texts.push_back(**got);
  }
  return f;
}

TEST(RoundReader, AnthropicTextToolUseAndCounts) {
  RoundReader r(Provider::claude);
  // Block 2 opens after block 1 but stops before it, to show which of the two orders the calls
  // keep. The delta for index 9 belongs to no open block and is dropped, as are the ping, the text
  // that is not JSON, the event without a type and the other vendor's event.
  const Fed f = feed_all(r, {
      R"({"type":"message_start","message":{"usage":{"input_tokens":10,"cache_creation_input_tokens":2,"cache_read_input_tokens":3,"output_tokens":1}}})",
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Let me look"}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"tu_1","name":"search_mail","input":{}}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"q\":"}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"\"x\"}"}})",
      R"({"type":"content_block_start","index":2,"content_block":{"type":"tool_use","name":"now"}})",
      R"({"type":"content_block_delta","index":9,"delta":{"type":"input_json_delta","partial_json":"ignored"}})",
      R"({"type":"content_block_stop","index":2})",
      R"({"type":"content_block_stop","index":1})",
      R"({"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"bad","name":"b"}})",
      R"({"type":"content_block_delta","index":3,"delta":{"type":"input_json_delta","partial_json":"{oops"}})",
      R"({"type":"content_block_stop","index":3})",
      R"({"type":"ping"})", "not json", R"({"no":"type"})",
      R"({"type":"response.output_text.delta","delta":"other vendor"})",
      R"({"type":"message_delta","usage":{"output_tokens":7}})",
      R"({"type":"message_delta","usage":{"output_tokens":-1}})",
  });
  // The empty text delta gives no entry, so a caller is not handed empty pieces.
  EXPECT_EQ(f.texts, (std::vector<std::string>{"Let me look"}));
  EXPECT_TRUE(f.errors.empty());
  // The usage in message_delta does not end the round; message_stop does.
  EXPECT_FALSE(r.done);
  EXPECT_EQ(feed_all(r, {R"({"type":"message_stop"})"}).texts.size(), 0u);
  EXPECT_TRUE(r.done);
  // The cached tokens count as input: 10 + 2 + 3 = 15.
  EXPECT_EQ(r.input_tokens, 15u);
  // The later count replaces the 1 from message_start instead of adding to it, and the negative
  // count is ignored, leaving 7.
  EXPECT_EQ(r.output_tokens, 7u);
  EXPECT_EQ(r.text, "Let me look");
  // Calls are recorded when their block stops, so "now" comes before "search_mail". A missing id
  // stays empty, the two JSON pieces are parsed once joined, and the broken "{oops" becomes an
  // empty object.
  EXPECT_EQ(r.calls, (std::vector<Call>{{std::nullopt, "now", Json::object()},
                                        {"tu_1", "search_mail", Json{{"q", "x"}}},
                                        {"bad", "b", Json::object()}}));
  // Stopping a block must also remove it from the open ones, including the block whose arguments
  // could not be parsed.
  EXPECT_TRUE(r.open.empty());
}

TEST(RoundReader, ErrorEventsNameTheVendor) {
  struct Case {
    Provider p;
    std::string_view event;
    std::string_view error;
  };
  // An error event gets the vendor's name in front, with a general sentence when it has no
  // message. The message of a failed response is passed on as it is, and the vendor is named there
  // only in the fallback.
  const Case cases[] = {
      {Provider::claude, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       "Anthropic: Overloaded"},
      {Provider::openai, R"({"type":"error","message":"bad"})", "OpenAI: bad"},
      {Provider::openai, R"({"type":"error","error":{"code":1}})", "OpenAI: the provider reported an error"},
      {Provider::openai, R"({"type":"response.failed","response":{"error":{"message":"server_error"}}})",
       "server_error"},
      {Provider::openai, R"({"type":"response.failed","response":{}})", "OpenAI could not finish the answer"},
  };
  for (const Case& c : cases) {
    RoundReader r(c.p);
    auto got = r.feed(c.event);
    // Has to stop the test on failure, because error() may not be read from a result that holds a
    // value.
    ASSERT_FALSE(got) << c.event;
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(RoundReader, OpenAiDeltasCallsAndCompletedUsage) {
  RoundReader r(Provider::openai);
  // The null usage is tolerated and the finished item of type "message" adds no text, since the
  // deltas already brought it. The other vendor's message_stop must not end this round.
  const Fed f = feed_all(r, {
      R"({"type":"response.created","response":{"usage":null}})",
      R"({"type":"response.output_text.delta","delta":"Hel"})",
      R"({"type":"response.output_text.delta","delta":""})",
      R"({"type":"response.output_text.delta","delta":"lo"})",
      R"({"type":"response.output_item.done","item":{"type":"message","content":[]}})",
      R"({"type":"response.output_item.done","item":{"type":"function_call","call_id":"c1","name":"search_mail","arguments":"{\"q\":\"x\"}"}})",
      R"({"type":"response.output_item.done","item":{"type":"function_call","call_id":5,"arguments":"nope"}})",
      R"({"type":"message_stop"})",
  });
  EXPECT_EQ(f.texts, (std::vector<std::string>{"Hel", "lo"}));
  EXPECT_FALSE(r.done);
  (void)r.feed(R"({"type":"response.completed","response":{"usage":{"input_tokens":20,"output_tokens":5.0}}})");
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.input_tokens, 20u);
  // 5.0 is a floating-point number in JSON, not an integer, so the count stays unset, while the
  // integer 20 is taken.
  EXPECT_EQ(r.output_tokens, std::nullopt);
  EXPECT_EQ(r.text, "Hello");
  // A call_id that is not a string is treated as missing, an absent name becomes empty and
  // unparsable arguments become {}; the call is kept all the same.
  EXPECT_EQ(r.calls, (std::vector<Call>{{"c1", "search_mail", Json{{"q", "x"}}}, {std::nullopt, "", Json::object()}}));

  RoundReader cut(Provider::openai);
  (void)cut.feed(R"({"type":"response.incomplete","response":{"usage":{"input_tokens":1,"output_tokens":2}}})");
  // An answer that was cut short ends the round too, and its token counts are still read.
  EXPECT_TRUE(cut.done);
  EXPECT_EQ(cut.output_tokens, 2u);
}

}  // namespace
}  // namespace ovel::api
