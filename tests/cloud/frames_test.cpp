// Reading the cloud's chat stream: event framing, frames, their events and
// the piecewise reader.
#include "cloud/frames.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/stream_limits.h"

namespace ovel::cloud {
namespace {

// One space after the colon belongs to the framing and is dropped; a second one is payload. Lines
// of one event are joined with a newline and lose a trailing carriage return.
TEST(Frames, DataLinesOfEachEventJoinIntoOnePayload) {
  struct Case {
    std::string text;
    std::vector<std::string> payloads;
  };
  // In the `\r\n\r\n` case the line between the events still holds a carriage return, so it is not
  // blank and both lines land in one payload. That text has no blank line at all, yet its payload
  // comes out: the end of the text closes the last event. An empty `data:` line gives one empty
  // payload, but `data` without a colon gives none.
  const std::vector<Case> cases = {
      {"data:{\"a\":1}\n\n", {"{\"a\":1}"}},
      {"data: {\"a\":1}\n\n", {"{\"a\":1}"}},
      {"data:  {\"a\":1}\n\n", {" {\"a\":1}"}},
      {"data: {\"a\":\ndata: 1}\n\n", {"{\"a\":\n1}"}},
      {"data: one\r\ndata: two\r\n\n", {"one\ntwo"}},
      // Only bare newlines end an event.
      {"data: one\r\n\r\ndata: two\r\n\r\n", {"one\ntwo"}},
      {"data: one\n\ndata: two\n\n", {"one", "two"}},
      {": a comment\nevent: message\nid: 4\nretry: 10\n\ndata: x\n\n", {"x"}},
      {"event: ping\n\n", {}},
      {"data:\n\n", {""}},
      {"data\n\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames(c.text), c.payloads) << c.text;
}

// Unknown members and leading white space are accepted, and `done` and `error` may come without
// their details. A missing required member, an unknown type, a repeated member or a negative token
// count makes the whole payload unreadable.
TEST(Frames, PayloadsReadAsFramesOrNotAtAll) {
  EXPECT_EQ(read_frame(R"({"type":"thread","id":"t","extra":1})"), Frame(frame::Thread{"t"}));
  EXPECT_EQ(read_frame(R"({"type":"text","delta":"Hi"})"), Frame(frame::Text{"Hi"}));
  EXPECT_EQ(read_frame(R"( {"type":"text","delta":"Hi"})"), Frame(frame::Text{"Hi"}));
  EXPECT_EQ(read_frame(R"({"type":"proposal","proposalKind":"k","reason":"r"})"),
            Frame(frame::Proposal{"k", std::nullopt, std::nullopt, "r"}));
  EXPECT_EQ(read_frame(R"({"type":"done","tokens":7})"), Frame(frame::Done{7}));
  EXPECT_EQ(read_frame(R"({"type":"done"})"), Frame(frame::Done{}));
  EXPECT_EQ(read_frame(R"({"type":"error"})"), Frame(frame::Error{}));
  for (const char* bad : {R"({"type":"text"})", R"({"type":"mystery"})", R"({"delta":"x"})", "[1]", "{",
                          R"({"type":"done","tokens":-1})", R"({"type":"text","delta":"a","delta":"b"})",
                          R"({"type":"tool","name":"n"})"}) {
    EXPECT_FALSE(read_frame(bad)) << bad;
  }
}

// A tool frame means toolStart for exactly `start`; another state, including `Start` and the empty
// one, means toolDone. Absent optional values are written as null, except that an error without a
// message gets a standard sentence.
TEST(Frames, EachFrameStandsForOneEvent) {
  struct Case {
    Frame frame;
    std::string json;
  };
  const std::vector<Case> cases = {
      {frame::Thread{"t"}, R"({"event":"thread","data":{"id":"t"}})"},
      {frame::Text{"Hi"}, R"({"event":"token","data":{"text":"Hi"}})"},
      {frame::Tool{"search", "start"}, R"({"event":"toolStart","data":{"name":"search"}})"},
      {frame::Tool{"search", "running"}, R"({"event":"toolDone","data":{"name":"search"}})"},
      {frame::Tool{"search", "Start"}, R"({"event":"toolDone","data":{"name":"search"}})"},
      {frame::Tool{"search", ""}, R"({"event":"toolDone","data":{"name":"search"}})"},
      {frame::Proposal{"k", std::nullopt, std::nullopt, "r"},
       R"({"event":"proposal","data":{"kind":"k","title":null,"target":null,"reason":"r"}})"},
      {frame::Proposal{"k", "T", "slug", "r"},
       R"({"event":"proposal","data":{"kind":"k","title":"T","target":"slug","reason":"r"}})"},
      {frame::Done{}, R"({"event":"done","data":{"tokens":null}})"},
      {frame::Done{7}, R"({"event":"done","data":{"tokens":7}})"},
      {frame::Error{}, R"({"event":"error","data":{"message":"Ovel stopped early"}})"},
      {frame::Error{"quota"}, R"({"event":"error","data":{"message":"quota"}})"},
  };
  for (const Case& c : cases) {
    text::Json j;
    to_json(j, event_of(c.frame));
    EXPECT_EQ(text::dump_json(j), c.json);
  }
}

// The reader keeps unfinished text between calls, so these feeds depend on each other and must
// stay in this order.
TEST(FrameReader, DeliversEachEventOnceItsBlankLineIsIn) {
  FrameReader reader;
  EXPECT_TRUE(reader.feed("data: {\"type\":\"text\",").empty());
  EXPECT_TRUE(reader.feed("\"delta\":\"a\"}\n").empty());
  // The first newline here completes the blank line begun by the previous piece, which releases
  // `a`. The trailing `data: {` is held and becomes the start of the next event.
  EXPECT_EQ(reader.feed("\ndata: {\"type\":\"text\",\"delta\":\"b\"}\n\ndata: {\"type\":\"done\"}\n\ndata: {"),
            (std::vector<Frame>{frame::Text{"a"}, frame::Text{"b"}, frame::Done{}}));
  // Two bytes of one character in two pieces, and an invalid byte.
  EXPECT_TRUE(reader.feed("\"type\":\"text\",\"delta\":\"caf\xc3").empty());
  // The held byte c3 and this a9 form one character, while ff becomes U+FFFD. Repairing each piece
  // before joining them would spoil the split character as well.
  EXPECT_EQ(reader.feed("\xa9\xff\"}\n\n"), std::vector<Frame>{frame::Text{"caf\xc3\xa9\xef\xbf\xbd"}});
  // An unreadable payload is skipped; its neighbours are not.
  EXPECT_EQ(reader.feed("data: nope\n\ndata: {\"type\":\"thread\",\"id\":\"t\"}\n\n"),
            std::vector<Frame>{frame::Thread{"t"}});
}

// An event that never ends is not held past the cap: the reader says so
// and reads nothing more; one that ends past it is no better.
TEST(FrameReader, StopsAtAnEventLongerThanTheCap) {
  // Left open inside the string value, so that everything fed next belongs to the same event.
  const std::string opening = "data: {\"type\":\"text\",\"delta\":\"";
  for (const bool ended : {false, true}) {
    FrameReader reader;
    // The complete event ahead of the overlong one is still delivered, although both arrive in one
    // piece.
    EXPECT_EQ(reader.feed("data: {\"type\":\"text\",\"delta\":\"a\"}\n\n" + opening),
              std::vector<Frame>{frame::Text{"a"}});
    // This piece alone is as long as the cap, so together with the held opening the event exceeds
    // it.
    std::string more(net::kMaxStreamLine, 'a');
    if (ended) more += "\"}\n\n";
    EXPECT_TRUE(reader.feed(more).empty());
    EXPECT_TRUE(reader.too_long());
    // The stop is final for this reader: a short, well-formed event fed afterwards gives nothing.
    EXPECT_TRUE(reader.feed("data: {\"type\":\"done\"}\n\n").empty());
  }
}

}  // namespace
}  // namespace ovel::cloud
