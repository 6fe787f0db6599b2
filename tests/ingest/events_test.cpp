// The pass report and its events as the front end reads them, their
// sending, and the detail records of fetched and vanished bodies.
#include "ingest/events.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ingest/detail.h"
#include "text/json.h"

namespace ovel::ingest {
namespace {

// Turns an event into the exact text that the cases below compare.
std::string json(const SyncEvent& e) { return text::dump_json(text::Json(e)); }

// Compares whole strings, because the order of the keys is part of what is checked. An untouched
// report still writes every key, with 0, false or an empty list as its value.
TEST(SyncReportJson, KeysInOrderWithTypes) {
  SyncReport r{.account = "acct"};
  EXPECT_EQ(text::dump_json(text::Json(r)),
            R"({"account":"acct","pages":0,"seen":0,"inserted":0,"updated":0,"bodiesFetched":0,"bodiesRescued":0,)"
            R"("bodiesGone":0,"classified":0,"chains":0,"largestChain":0,"singletons":0,"threadFallbacks":0,)"
            R"("truncated":false,"recovered":[],"flagsChanged":0,"skipped":0})");

  // Filled by position with a different number in each counter, so two swapped fields would show.
  // It also fixes the member order: flagsChanged and skipped come after the recovered list.
  r = {"h", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, true, {"restarted the Inbox walk"}, 13, 14};
  EXPECT_EQ(text::dump_json(text::Json(r)),
            R"({"account":"h","pages":1,"seen":2,"inserted":3,"updated":4,"bodiesFetched":5,"bodiesRescued":6,)"
            R"("bodiesGone":7,"classified":8,"chains":9,"largestChain":10,"singletons":11,"threadFallbacks":12,)"
            R"("truncated":true,"recovered":["restarted the Inbox walk"],"flagsChanged":13,"skipped":14})");
}

// The key style differs between events: "chains" writes thread_fallbacks, while the report inside
// "done" writes threadFallbacks. Both spellings are compared exactly, so making them alike would
// break this test.
TEST(SyncEventJson, KindFirstThenFieldsInOrder) {
  SyncReport report{.account = "acct", .pages = 1, .seen = 2, .recovered = {"r1"}};
  // The "done" event must nest the report just as it is written alone; the layout itself is
  // checked in the test above.
  const std::string report_json = text::dump_json(text::Json(report));
  struct Case {
    SyncEvent event;
    std::string json;
  };
  const std::vector<Case> cases = {
      {SyncEvent::Page{1, 3, 2, 1}, R"({"kind":"page","page":1,"seen":3,"inserted":2,"updated":1})"},
      {SyncEvent::Body{2, 5}, R"({"kind":"body","fetched":2,"of":5})"},
      {SyncEvent::Chains{7, 4, 3, 2, 1},
       R"({"kind":"chains","chains":7,"largest":4,"singletons":3,"thread_fallbacks":2,"summaries_invalidated":1})"},
      {SyncEvent::Done{report}, R"({"kind":"done","report":)" + report_json + "}"},
      {SyncEvent::Trouble{"body", "the server hung up"},
       R"({"kind":"trouble","step":"body","message":"the server hung up"})"},
      {SyncEvent::Recovered{"restarted the Inbox walk"}, R"({"kind":"recovered","what":"restarted the Inbox walk"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json(c.event), c.json);
}

// A pass must survive a window that has gone away. An empty sink is skipped, and an exception from
// a sink stops inside emit.
TEST(Emit, WithoutSinkOrWithAFailingSinkTheCallerGoesOn) {
  emit(EventSink{}, SyncEvent::Body{1, 1});  // nothing to send to, nothing to report

  int calls = 0;
  const EventSink throwing = [&](const SyncEvent&) {
    ++calls;
    throw std::runtime_error("the page went away");
  };
  emit(throwing, SyncEvent::Body{1, 1});
  // One call shows that the sink was reached and that the failed event was not sent again.
  EXPECT_EQ(calls, 1);

  // trouble's answer does not depend on the sink.
  const Result<int> r = trouble(throwing, "flags", "no answer");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no answer");
}

// trouble does two things at once: it sends the event and gives back the failure for the caller to
// return. Its answer fits any Result type used here, a Result<int> above and a list of strings in
// this test.
TEST(Trouble, SendsTheEventAndAnswersTheSameSentence) {
  std::vector<SyncEvent> sent;
  const EventSink sink = [&](const SyncEvent& e) { sent.push_back(e); };
  const Result<std::vector<std::string>> r = trouble(sink, "queue", "database is locked");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "database is locked");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json(sent[0]), R"({"kind":"trouble","step":"queue","message":"database is locked"})");
}

// Text that is present wins, even when empty; without it, the readable form of the HTML becomes
// the body, so two paragraphs turn into "Hello\n\nWorld". The HTML is stored as it came in either
// case.
TEST(DetailOf, TextWinsHtmlIsKeptAndMadeReadableWhenAlone) {
  struct Case {
    const char* why;
    FetchedBody body;
    std::optional<std::string> text;
    std::optional<std::string> html;
    // The default also covers the letter with neither part: it has no body, yet its state stays
    // "available", while the encrypted one names its reason.
    std::string state = "available";
  };
  const std::string html = "<div><p>Hello</p><p>World</p></div>";
  const std::vector<Case> cases = {
      {"text and HTML keep both", {.text = "Hello, World", .html = html}, "Hello, World", html},
      {"an empty text counts as present", {.text = "", .html = html}, "", html},
      {"HTML only stores its readable text", {.html = html}, "Hello\n\nWorld", html},
      {"neither stores no body", {}, std::nullopt, std::nullopt},
      {"an encrypted letter stores none, and says why", {.encrypted = true}, std::nullopt, std::nullopt, "encrypted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A copy, because the cases are const and every one is given the same recipients; these must
    // reach the detail even when no body is stored.
    FetchedBody body = c.body;
    body.to = {"ann@x.io", "cy@x.io"};
    body.cc = {"dee@y.io"};
    const store::MessageDetail d = detail_of("m1", body);
    EXPECT_EQ(d.id, "m1");
    EXPECT_EQ(d.to, body.to);
    EXPECT_EQ(d.cc, body.cc);
    EXPECT_EQ(d.server_body_state, c.state);
    EXPECT_EQ(d.body, c.text);
    EXPECT_EQ(d.body_html, c.html);
    EXPECT_EQ(d.body_purged_at, std::nullopt);
  }
}

// A body that has vanished from the server leaves a record holding the id and the state
// "not_found", so it can be told from a letter that simply had no text.
TEST(GoneDetail, NotFoundAndNothingElse) {
  const store::MessageDetail d = gone_detail("m9");
  EXPECT_EQ(d.id, "m9");
  EXPECT_TRUE(d.to.empty());
  EXPECT_TRUE(d.cc.empty());
  EXPECT_EQ(d.server_body_state, "not_found");
  EXPECT_EQ(d.body, std::nullopt);
  EXPECT_EQ(d.body_html, std::nullopt);
  EXPECT_EQ(d.body_purged_at, std::nullopt);
}

}  // namespace
}  // namespace ovel::ingest
