// The chat call against scripted event streams of the fake cloud: what it
// sends, the events its sink receives as pieces arrive, a stream that
// breaks off, refusals before the stream, and the two sinks.
#include "cloud/chat.h"

#include <vector>

#include <gtest/gtest.h>

#include "call_fixture.h"
#include "support/endless_body.h"
#include "text/json.h"
#include "vocabulary/answer_limits.h"

namespace ovel::cloud {
namespace {

using namespace std::chrono_literals;
using testkit::Millis;
using testkit::Piece;
using testkit::StreamEnd;

// One whole event of the stream: the blank line is what ends it, so a frame without it is not yet
// complete.
std::string data(std::string_view frame) { return fmt::format("data: {}\n\n", frame); }

class ChatTest : public CloudCallTest {
 protected:
  // Plants the stream that the next chat call will read; it must be called before that call.
  void script(std::vector<Piece> pieces, StreamEnd end = StreamEnd::finish) {
    cloud_.api().stream("POST", "/v1/chat", std::move(pieces), end, 200, "text/event-stream");
  }
  void script(const std::vector<std::string>& pieces, StreamEnd end = StreamEnd::finish) {
    // The first piece goes out at once and each later one 10 ms after the one before. Sent back to
    // back they could arrive joined, and the split cases would test nothing.
    std::vector<Piece> p;
    // A pause between pieces, so each reaches the reader as a piece of its own.
    for (const auto& bytes : pieces) p.push_back({.delay = p.empty() ? Millis(0) : Millis(10), .bytes = bytes});
    script(std::move(p), end);
  }
  // The events of one call, and what the call answered.
  std::vector<CloudEvent> events(std::string_view message = "hi", std::optional<std::string> thread = std::nullopt) {
    // The sink is captured by reference and fills `got` while chat_into runs, so the list is
    // complete when it returns. The call's own result goes to answer_, apart from the events.
    std::vector<CloudEvent> got;
    answer_ = chat_into(state_, message, thread, [&](CloudEvent e) { got.push_back(std::move(e)); });
    return got;
  }

  // The result of the latest events() call; each new call overwrites it, so check it before the
  // next.
  CloudResult<void> answer_;
};

CloudEvent token(std::string t) { return {event::Token{std::move(t)}}; }

// Uses the fake's own answer, which names thread-1 if no thread was sent and gives back the one it
// was sent otherwise.
TEST_F(ChatTest, TheMessageGoesWithTheBearerAndTheThreadOnlyWhenGiven) {
  auto first = chat_collect(state_, "m", std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (Collected{"fake cloud answer", "thread-1", 3}));
  auto second = chat_collect(state_, "m", "t");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->thread_id, "t");

  auto sent = api_requests();
  ASSERT_EQ(sent.size(), 2u);
  // Without a thread the key is left out altogether, not sent as null.
  EXPECT_EQ(sent[0].body, R"({"message":"m"})");
  EXPECT_EQ(sent[1].body, R"({"message":"m","thread_id":"t"})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + session_.access_token);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

TEST_F(ChatTest, PiecesBecomeEventsInStreamOrder) {
  struct Case {
    const char* what;
    // What is written to the connection, piece by piece; a piece may hold part of an event or more
    // than one.
    std::vector<std::string> pieces;
    std::vector<CloudEvent> want;
  };
  // Two data lines are joined by a newline, which JSON takes as white space. Pieces are put
  // together before parsing: "te" and "xt" make one type, and the bytes C3 and A9 make one é. A
  // tool status other than "start" counts as done, even an empty one. An error frame without a
  // message gets a stock sentence. Broken JSON and an unknown type are both passed over, and the
  // last case ends in a single newline, so its event was not finished.
  const Case cases[] = {
      {"no space or one after data:",
       {"data:{\"type\":\"text\",\"delta\":\"Hi\"}\n\n", data(R"({"type":"text","delta":"Hi"})")},
       {token("Hi"), token("Hi")}},
      {"two data lines are one payload", {"data: {\"type\":\"text\",\ndata: \"delta\":\"Hi\"}\n\n"}, {token("Hi")}},
      {"an event split over pieces, two events in one piece",
       {"data: {\"type\":\"te", "xt\",\"delta\":\"a\"}\n", "\n" + data(R"({"type":"text","delta":"b"})") +
                                                            data(R"({"type":"text","delta":"c"})")},
       {token("a"), token("b"), token("c")}},
      {"a character split between pieces arrives whole",
       {"data: {\"type\":\"text\",\"delta\":\"caf\xC3", "\xA9\"}\n\n"},
       {token("caf\u00e9")}},
      {"tools start only on \"start\"",
       {data(R"({"type":"tool","name":"search","status":"start"})"),
        data(R"({"type":"tool","name":"search","status":"running"})"),
        data(R"({"type":"tool","name":"search","status":""})")},
       {{event::ToolStart{"search"}}, {event::ToolDone{"search"}}, {event::ToolDone{"search"}}}},
      {"an error frame does not end the stream",
       {data(R"({"type":"error"})"), data(R"({"type":"text","delta":"more"})")},
       {{event::Error{"Ovel stopped early"}}, token("more")}},
      {"an unreadable frame is skipped", {data("{nope"), data(R"({"type":"sing"})"), data(R"({"type":"done"})")},
       {{event::Done{std::nullopt}}}},
      {"a last event without its blank line is dropped",
       {data(R"({"type":"text","delta":"kept"})"), "data: {\"type\":\"text\",\"delta\":\"lost\"}\n"},
       {token("kept")}},
  };
  for (const Case& c : cases) {
    script(c.pieces);
    EXPECT_EQ(events(), c.want) << c.what;
    // Holds for the error frame too: once the stream has begun, trouble in it is an event and not
    // a failure of the call.
    EXPECT_TRUE(answer_) << c.what;
  }
}

// The same stream gathered into one value. "Hel" and "lo" join across the tool event between them,
// which leaves no trace in the text.
TEST_F(ChatTest, TheCollectedAnswer) {
  script({data(R"({"type":"thread","id":"t-7"})"), data(R"({"type":"text","delta":"Hel"})"),
          data(R"({"type":"tool","name":"x","status":"start"})"), data(R"({"type":"text","delta":"lo"})"),
          data(R"({"type":"done","tokens":7})")});
  EXPECT_EQ(chat_collect(state_, "m", std::nullopt), (Collected{"Hello", "t-7", 7}));

  // A stream that ends cleanly without a done frame still counts as an answer; the thread and the
  // token count are simply unset.
  script({data(R"({"type":"text","delta":"no done"})")});
  EXPECT_EQ(chat_collect(state_, "m", std::nullopt), (Collected{"no done", std::nullopt, std::nullopt}));

  // One error frame turns the whole collected answer into a failure. The last message wins, and
  // the text between the two is not returned.
  script({data(R"({"type":"error","message":"first"})"), data(R"({"type":"text","delta":"x"})"),
          data(R"({"type":"error","message":"second"})")});
  EXPECT_EQ(chat_collect(state_, "m", std::nullopt), std::unexpected(CloudError::other("second")));
}

// The same cut seen both ways: the event sink keeps both tokens and gets an error event after
// them, while the collected form gives up its text and returns the error.
TEST_F(ChatTest, AStreamThatBreaksOffKeepsWhatCameAndSaysSo) {
  script({data(R"({"type":"text","delta":"a"})"), data(R"({"type":"text","delta":"b"})")}, StreamEnd::cut);
  auto got = events();
  EXPECT_TRUE(answer_);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], token("a"));
  EXPECT_EQ(got[1], token("b"));
  auto* dropped = std::get_if<event::Error>(&got[2].data);
  ASSERT_TRUE(dropped);
  EXPECT_TRUE(dropped->message.starts_with("the connection to Ovel dropped: ")) << dropped->message;

  script({data(R"({"type":"text","delta":"a"})")}, StreamEnd::cut);
  auto collected = chat_collect(state_, "m", std::nullopt);
  ASSERT_FALSE(collected);
  EXPECT_TRUE(collected.error().message.starts_with("the connection to Ovel dropped: ")) << collected.error();
}

// An answer that never ends, as fast as it is read or a frame at a time,
// stops at a model answer's size or its time, with an error event that says
// which after the tokens that came, where it was gathered whole for as long
// as the service went on; the service sees the client go.
TEST_F(ChatTest, AnAnswerWithoutEndStopsAtItsBounds) {
  {
    // Sent as fast as it is read, so the size bound is met before the time bound. The service may
    // have written somewhat more than was read, hence the allowance for bytes in flight; its count
    // is read only after it has seen the client go.
    auto written = cloud_.chat_without_end({});
    EXPECT_EQ(chat_collect(state_, "m", std::nullopt),
              std::unexpected(CloudError::other("Ovel's answer went past 16 MiB without ending, so Ovel stopped it.")));
    EXPECT_TRUE(written->wait_gone(10s));
    EXPECT_LT(written->sent.load(), model::kMaxAnswerBytes + testkit::kInFlight);
  }
  {
    // Shortens the time allowed, within this block only. At one frame each 100 ms the 1.5 seconds
    // run out long before 16 MiB could come in.
    model::ScopedAnswerLimit limit(1500ms);
    auto written = cloud_.chat_without_end({.interval = 100ms, .ceiling = 8 << 10});
    const std::vector<CloudEvent> got = events();
    EXPECT_TRUE(answer_);
    // How many tokens arrive depends on timing, so only the first two events and the last are
    // pinned.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front(), (CloudEvent{event::Thread{"thread-1"}}));
    EXPECT_EQ(got[1], token("and again "));
    EXPECT_EQ(got.back(),
              (CloudEvent{event::Error{"Ovel's answer did not finish within 1.5 seconds, so Ovel stopped it."}}));
    EXPECT_TRUE(written->wait_gone(10s));
  }
}

// A refusal shows in the call's result and leaves the sink untouched, so callers need not undo
// anything already shown.
TEST_F(ChatTest, RefusalsComeBeforeAnyEvent) {
  cloud_.api().reply("POST", "/v1/chat", {.status = 401, .body = R"({"error":"unauthorized"})"});
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(answer_, std::unexpected(CloudError::not_signed_in("Your Ovel session has expired. Sign in again.")));

  // A 201 carries no stream.
  cloud_.api().reply("POST", "/v1/chat", {.status = 201, .body = data(R"({"type":"text","delta":"x"})")});
  EXPECT_TRUE(events().empty());
  ASSERT_FALSE(answer_);
  EXPECT_EQ(answer_.error().kind, CloudErrorKind::Other);

  forget_session();
  // The two refused calls above are already in the log, so the signed-out call is checked against
  // this count.
  const std::size_t before = api_requests().size();
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(answer_, std::unexpected(CloudError::not_signed_in("not signed in")));
  EXPECT_EQ(api_requests().size(), before);
}

// chat() turns each event into a JSON body for the channel, renaming the service's fields on the
// way: proposalKind to kind, proposedTitle to title, targetSlug to target. A field the frame lacks
// goes out as null.
TEST_F(ChatTest, TheChannelSinkSendsEachEventsBody) {
  script({data(R"({"type":"text","delta":"Hi"})"),
          data(R"({"type":"proposal","proposalKind":"task","proposedTitle":"Call Sam","reason":"asked"})"),
          data(R"({"type":"proposal","proposalKind":"agent","targetSlug":"scout","reason":"r"})"),
          data(R"({"type":"done"})")});
  std::vector<std::string> sent;
  int calls = 0;
  // The count goes up before the throw, so four calls but three kept bodies show that an exception
  // from the channel neither ends the stream nor fails the call.
  auto done = chat(state_, "m", std::nullopt, [&](text::Json body) {
    // The channel refuses the first event; the rest still go out.
    if (calls++ == 0) throw std::runtime_error("channel closed");
    sent.push_back(text::dump_json(body));
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"({"event":"proposal","data":{"kind":"task","title":"Call Sam","target":null,"reason":"asked"}})",
                      R"({"event":"proposal","data":{"kind":"agent","title":null,"target":"scout","reason":"r"}})",
                      R"({"event":"done","data":{"tokens":null}})",
                  }));

  // The token's body was lost to the throw above, so a second run with a willing channel pins its
  // shape. `sent` is emptied first, or the earlier bodies would still be in it.
  script({data(R"({"type":"text","delta":"Hi"})")});
  sent.clear();
  ASSERT_TRUE(chat(state_, "m", std::nullopt, [&](text::Json body) { sent.push_back(text::dump_json(body)); }));
  EXPECT_EQ(sent, std::vector<std::string>{R"({"event":"token","data":{"text":"Hi"}})"});
}

}  // namespace
}  // namespace ovel::cloud
