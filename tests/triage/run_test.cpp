// The triage run over a real index and the fake model server: what it reads,
// what it writes, what it sends, and where each failure leaves the chains.
#include "triage/run.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "obligations/identity.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "triage/prompt.h"

namespace ovel::triage {
namespace {

using testkit::ChatAnswer;
using testkit::read_text;
using testkit::StoredMail;

// Every claim built by claim_json names this same address as debtor, so the run sees its owner as
// the one who owes.
const noise::Owner kOwner{"me@founder.example"};
// The sentence serves both as text inside message b1 and as the quote in the claims, so the two
// cannot drift apart. Its word Friday also backs the default due date of claim_json.
constexpr std::string_view kAsk = "Could you send me the signed contract by Friday?";

// Returns exactly the requested number of bytes. The text is plain ASCII, so bytes and characters
// agree, which lets the tests sit right on the 199/200 limit for human prose.
std::string padded(std::size_t bytes) {
  std::string s = "We met at the fair and talked about the plans for spring";
  while (s.size() < bytes) s += " and more plans";
  // The loop overshoots in steps of 15 bytes. For 199 it grows from 56 to 206, and the cut brings
  // it back to 199.
  s.resize(bytes);
  return s;
}

// Builds the answer a model would give for one claim: an array holding a single object. Tests that
// need two claims parse this text and append the first element of another call.
std::string claim_json(std::string_view action, std::string_view quote, std::string_view message,
                       std::string_view due = "Friday") {
  return text::dump_json(text::Json::array({{{"action", action},
                                             {"owedBy", "me@founder.example"},
                                             {"quote", quote},
                                             {"messageId", message},
                                             {"status", "open"},
                                             {"due", due},
                                             {"confidence", 0.9}}}));
}

// Googletest builds a new fixture for each test, so every test starts with its own index, fake
// server and empty event channel. A test usually stores mail, sets the answer for a message, calls
// run(), and then compares the report, the events and the rows left in the store.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Opening can fail, so the store comes as a result. A failed ASSERT here makes googletest skip
    // the test body, which would otherwise use an empty store_.
    auto s = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  // Dereferences the optional without a check, so it may be used only after SetUp has filled it.
  store::Store& store() { return *store_; }

  // A: human, 199 bytes of prose, newest. B: the ask. C: a receipt, oldest.
  void three_chains() {
    // One byte short of the 200 that TwoHundredBytesOfProseAreRead shows to be enough, so this
    // chain is skipped without asking the model.
    testkit::put_mail(store(), StoredMail{.id = "a1", .chain_id = "A", .subject = "Spring", .body = padded(199),
                                          .received_at = "2026-08-13T12:00:00.000Z"});
    // The ask alone has 48 bytes. With the greeting, the padding and the line breaks the body
    // reaches 234 bytes, which keeps chain B clear of the prose limit.
    testkit::put_mail(store(), StoredMail{.id = "b1",
                                          .chain_id = "B",
                                          .subject = "Contract",
                                          .body = fmt::format("Hi,\n{}\n{}.", kAsk, padded(180)),
                                          .received_at = "2026-08-13T10:00:00.000Z"});
    // Newer than b1, which holds the ask. This separates the time of the evidence, 10:00, from the
    // time the chain's watermark must reach, 11:00.
    testkit::put_mail(store(), StoredMail{.id = "b2",
                                          .chain_id = "B",
                                          .from_email = "cy@partner.example",
                                          .subject = "Re: Contract",
                                          .body = "Adding Cy here so he can see the thread and what we agreed on.",
                                          .received_at = "2026-08-13T11:00:00.000Z"});
    // Has only a 13-byte snippet and no body set, yet the run reads it. The prose limit that stops
    // chain A does not stop a transactional mail.
    testkit::put_mail(store(), StoredMail{.id = "c1",
                                          .chain_id = "C",
                                          .from_email = "receipts@shop.example",
                                          .subject = "Your receipt",
                                          .snippet = "Paid, thanks.",
                                          .received_at = "2026-08-13T08:00:00.000Z",
                                          .noise_class = "transactional"});
  }

  // Passing std::nullopt as the model leaves the choice to the route. The default limit of 15 is
  // above the number of chains in the tests that keep it.
  Result<TriageReport> run(std::optional<std::string> model = "qwen3:8b", std::uint64_t limit = 15) {
    return triage::run(store(), kOwner, ModelContext{.base = ollama_.base_url()}, limit, &events_, model,
                       model::Route::local);
  }
  // Empties the channel and returns each event as JSON text. Since it consumes what it reads, a
  // test must keep the result if it needs the events twice.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // A zero wait is enough because run() has returned by then, and an empty channel ends the
    // loop.
    while (auto e = events_.receive_for(std::chrono::milliseconds(0))) {
      text::Json j(*e);
      // The elapsed time differs from run to run. Setting it to 0 lets the done event be compared
      // as fixed text.
      if (j["kind"] == "done") j["report"]["ms"] = 0;
      out.push_back(text::dump_json(j));
    }
    return out;
  }
  // Gives the time read up to and the model as one string, with a dash for NULL. A chain that was
  // never finished therefore reads "- -". Without COALESCE a single NULL would turn the whole SQL
  // concatenation into NULL.
  std::string watermark(std::string_view chain) {
    return read_text(store(), fmt::format("SELECT COALESCE(extracted_through_at, '-') || ' ' || "
                                          "COALESCE(extracted_model, '-') FROM chains WHERE id = '{}'",
                                          chain));
  }
  // Lists the rows written for answers that could not be read, with action_text holding the
  // reason. The outer COALESCE is needed because group_concat over no rows gives NULL, and the
  // tests compare with an empty string.
  std::string shape_rows() {
    return read_text(store(), "SELECT COALESCE(group_concat(chain_id || ':' || COALESCE(action_text, '-'), ' / '), '') "
                              "FROM extractions WHERE guard = 'shape'");
  }

  testkit::TempDir dir_{"ovel-triage-run"};
  // Declared after dir_, so it is destroyed before the directory object that its database file
  // lives in.
  std::optional<store::Store> store_;
  testkit::FakeOllama ollama_{{.models = {"qwen3:8b"}}};
  // Must stay below ollama_, because members are built in declaration order and this one takes the
  // server in its constructor. Answers are keyed by message id. A conversation with no answer set,
  // such as chain C, still counts as read and yields no claim.
  testkit::ChatByConversation chat_{ollama_};
  rt::Channel<TriageEvent> events_;
};

// Covers the whole path with one chain of each outcome: A is starved, B yields an obligation and C
// is read without a claim.
TEST_F(RunTest, ReadsWritesAndReportsThreeChains) {
  three_chains();
  // The words before the array are deliberate. The report still counts nothing as unreadable, so
  // the array is found inside a chatty answer.
  chat_.set("b1", ChatAnswer{.content = "Sure.\n" + claim_json("Send the signed contract", kAsk, "b1")});
  auto report = run();
  ASSERT_TRUE(report) << report.error();

  // The obligation id is derived from the chain and the action text, so the test can compute it
  // instead of reading it back.
  const std::string id = obligations::fingerprint("B", "Send the signed contract");
  // Friday is counted from the mail's date. 13 August 2026 is a Thursday, so the due time is the
  // end of 14 August.
  EXPECT_EQ(read_text(store(), "SELECT id || ' ' || owed_by || ' ' || ball_in_court || ' ' || due_at_source || ' ' || "
                               "due_at || ' ' || addressed FROM obligations"),
            id + " me@founder.example me weekday 2026-08-14T23:59:59.000Z directly");
  EXPECT_EQ(read_text(store(), "SELECT group_concat(verdict || '/' || source || '/' || note, ' ') FROM "
                               "obligation_decisions"),
            "open/ovel/" + std::string(kAsk));
  EXPECT_EQ(read_text(store(), "SELECT group_concat(chain_id || '|' || action_text || '|' || accepted || '|' || "
                               "COALESCE(guard, '-') || '|' || model, ' / ') FROM extractions"),
            "B|Send the signed contract|1|-|qwen3:8b");
  // A starved chain also moves its watermark, with "(starved)" in place of a model name. It is
  // therefore not considered again until something changes.
  EXPECT_EQ(watermark("A"), "2026-08-13T12:00:00.000Z (starved)");
  // The watermark follows the newest message, b2 at 11:00, and not b1, which the claim quotes.
  EXPECT_EQ(watermark("B"), "2026-08-13T11:00:00.000Z qwen3:8b");
  EXPECT_EQ(watermark("C"), "2026-08-13T08:00:00.000Z qwen3:8b");
  EXPECT_EQ(shape_rows(), "");

  // The counts must add up: 3 considered are 2 read, 1 starved and 0 failed, and the 1 claim made
  // is the 1 kept.
  const std::string body =
      R"({"considered":3,"read":2,"starved":1,"failed":0,"claimed":1,"kept":1,"unchanged":0,"withheld":0,)"
      R"("superseded":0,"collapsed":0,"unreadable":0,"truncated":0,"repointed":0,"dropped":[],"route":"local",)"
      R"("model":"qwen3:8b","ms":0})";
  // Chains are handled newest first. The skipped chain A counts towards progress, which is why B
  // reports 2 of 3.
  EXPECT_EQ(events(), (std::vector<std::string>{
                          R"({"kind":"started","chains":3})",
                          R"({"kind":"skipped","id":"A","why":"only 199 characters of human prose that could carry work"})",
                          R"({"kind":"chain","id":"B","title":"Contract","found":1,"done":2,"of":3})",
                          R"({"kind":"chain","id":"C","title":"Your receipt","found":0,"done":3,"of":3})",
                          R"({"kind":"done","report":)" + body + "}",
                      }));

  // A second run finds nothing new.
  auto again = run();
  ASSERT_TRUE(again);
  // All three watermarks now stand at their chain's newest message, the starved one included, so
  // nothing is left to consider.
  EXPECT_EQ(again->considered, 0u);
}

// The other side of the limit that chain A misses by one byte: 200 is enough.
TEST_F(RunTest, TwoHundredBytesOfProseAreRead) {
  testkit::put_mail(store(), StoredMail{.id = "a1", .chain_id = "A", .body = padded(200)});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->read, 1u);
  EXPECT_EQ(report->starved, 0u);
}

// The report and the stored fact say that the route chose, while the request itself has to carry a
// real model name.
TEST_F(RunTest, WithoutAModelTheRouteDefaultIsAsked) {
  testkit::put_mail(store(), StoredMail{.id = "c1", .chain_id = "C", .from_email = "receipts@shop.example",
                                        .subject = "Your receipt", .snippet = "Paid.",
                                        .noise_class = "transactional"});
  auto report = run(std::nullopt);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->model, "(route default)");
  const auto requests = ollama_.requests_to("POST", "/api/chat");
  ASSERT_EQ(requests.size(), 1u);
  const text::Json sent = *text::parse_json(requests[0].body);
  // The prompt opens with today's date, so it is taken from the request and put back into the
  // expected text. The comparison below then pins everything except the prompt, whose opening is
  // checked separately.
  const std::string prompt = sent["messages"][1]["content"];
  EXPECT_EQ(requests[0].body,
            text::dump_json(text::Json{{"messages",
                                        text::Json::array({{{"content", system_prompt("")}, {"role", "system"}},
                                                           {{"content", prompt}, {"role", "user"}}})},
                                       {"model", "llama3.1:8b"},
                                       {"options",
                                        {{"num_ctx", 16384},
                                         {"num_predict", 2048},
                                         {"repeat_penalty", 1.15},
                                         {"temperature", 0.1}}},
                                       {"stream", false},
                                       {"think", false}}));
  EXPECT_TRUE(prompt.starts_with("TODAY IS "));
  EXPECT_EQ(read_text(store(), "SELECT name FROM facts WHERE event = 'triaged' AND parent_id IS NULL"),
            "route_default");
}

// A 404 for the model ends the whole run with an error, since every later chain would ask for the
// same model. The events are started, skipped A, trouble B and done, so chain C is never reached.
TEST_F(RunTest, AModelThatIsNotThereEndsTheRunAfterDone) {
  three_chains();
  chat_.set("b1", ChatAnswer{.content = "model 'qwen3:8b' not found", .status = 404});
  auto report = run();
  ASSERT_FALSE(report);
  EXPECT_NE(report.error().find("qwen3:8b"), std::string::npos) << report.error();
  const std::vector<std::string> sent = events();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[2], text::dump_json(text::Json{{"kind", "trouble"}, {"id", "B"}, {"message", report.error()}}));
  // A was starved before B failed, so the report in the done event already counts it. Only the
  // prefix is compared.
  EXPECT_TRUE(sent[3].starts_with(R"({"kind":"done","report":{"considered":3,"read":0,"starved":1)")) << sent[3];
  EXPECT_EQ(watermark("B"), "- -");
  EXPECT_EQ(watermark("C"), "- -");
}

// Unlike the 404, a 500 costs only its own chain. B keeps an empty watermark, so a later run can
// take it up again, and C is still read.
TEST_F(RunTest, AFailedCallLeavesItsChainAndTheRunGoesOn) {
  three_chains();
  chat_.set("b1", ChatAnswer{.content = "boom", .status = 500});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->failed, 1u);
  EXPECT_EQ(report->read, 1u);
  EXPECT_EQ(watermark("B"), "- -");
  EXPECT_EQ(watermark("C"), "2026-08-13T08:00:00.000Z qwen3:8b");
}

// An answer that arrives but cannot be read is treated differently from a failed call: the
// watermark moves on, and a row with guard "shape" keeps the reason.
TEST_F(RunTest, UnreadableAnswersLeaveAShapeRowAndMoveTheWatermark) {
  three_chains();
  struct Case {
    ChatAnswer answer;
    std::string row;
  } cases[] = {
      {{.content = R"([{"action": "Send the signed contract", "quote": "Could you)", .done_reason = "length"},
       "B:the answer was cut off at the token limit"},
      {{.content = "Nothing here is owed, as far as I can tell."}, "B:no array in the answer"},
  };
  for (const Case& c : cases) {
    // The second round needs a clean start. With the watermarks in place no chain would be
    // considered, and the first round's shape row would show up in the second comparison.
    testkit::writer_exec(store(), "UPDATE chains SET extracted_through_at = NULL; DELETE FROM extractions");
    chat_.set("b1", c.answer);
    auto report = run();
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->unreadable, 1u);
    EXPECT_EQ(shape_rows(), c.row);
    EXPECT_EQ(watermark("B"), "2026-08-13T11:00:00.000Z qwen3:8b");
  }
}

// One answer carries two claims that are both withheld, to compare what is stored for each. The
// secret claim leaves only its guard, while the other keeps its action and quote.
TEST_F(RunTest, WithheldClaimsAreRecordedWithTheirGuardAndSecretsWithoutText) {
  three_chains();
  const std::string secret = "Your code is 123456, please enter it to confirm the transfer";
  // The code is added to the stored mail so that its quote really occurs there. The claim is then
  // withheld for being a secret and not for a missing quote.
  testkit::writer_exec(store(), fmt::format("UPDATE messages SET body = body || ' {}' WHERE id = 'b1'", secret));
  text::Json claims = *text::parse_json(claim_json("Enter code 123456 to confirm the transfer", secret, "b1"));
  // The mail says "We met at the fair", so this quote appears nowhere in it and the claim fails on
  // its anchor.
  claims.push_back(text::parse_json(claim_json("Attend the meeting", "We should meet at the fair", "b1"))->at(0));
  chat_.set("b1", ChatAnswer{.content = text::dump_json(claims)});
  auto report = run();
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(read_text(store(), "SELECT group_concat(guard || ':' || COALESCE(action_text, '-') || ':' || "
                               "COALESCE(evidence_quote, '-'), ' / ') FROM extractions"),
            "secret:-:- / anchor:Attend the meeting:We should meet at the fair");
  EXPECT_EQ(text::Json(report->body())["dropped"].dump(), R"([["secret",1],["anchor",1]])");
}

// When a write fails, the database's own message becomes the error of the run. No done event
// follows, and B's watermark stays empty, so the chain is not marked as read without its
// obligation.
TEST_F(RunTest, AStoreFailureEndsTheRunWithSQLitesTextAndNoDone) {
  three_chains();
  chat_.set("b1", ChatAnswer{.content = claim_json("Send the signed contract", kAsk, "b1")});
  // A TEMP trigger exists only on the connection that created it, so it has to be made on the one
  // the run writes through.
  testkit::writer_exec(store(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON obligations BEGIN "
                                "SELECT RAISE(ABORT, 'disk full'); END");
  auto report = run();
  EXPECT_EQ(report, Result<TriageReport>(fail("disk full")));
  const std::vector<std::string> sent = events();
  ASSERT_FALSE(sent.empty());
  EXPECT_FALSE(sent.back().starts_with(R"({"kind":"done")")) << sent.back();
  EXPECT_EQ(watermark("B"), "- -");
}

// Thirty one-message chains arrive a minute apart, from 09:00 for c00 to 09:29 for c29. A limit of
// 12 must pick c18 to c29.
TEST_F(RunTest, TheLimitTakesTheNewestConversations) {
  for (int i = 0; i < 30; ++i) {
    testkit::put_mail(store(), StoredMail{.id = fmt::format("m{:02}", i), .chain_id = fmt::format("c{:02}", i),
                                          .subject = "Receipt", .snippet = "ok",
                                          .received_at = fmt::format("2026-08-13T09:{:02}:00.000Z", i),
                                          .noise_class = "transactional"});
  }
  auto report = run("qwen3:8b", 12);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->considered, 12u);
  // Ids are padded to two digits, so min(id), which compares text, also gives the lowest number.
  // That and the count prove the set is c18 to c29.
  EXPECT_EQ(read_text(store(), "SELECT min(id) || ' ' || count(*) FROM chains WHERE extracted_through_at IS NOT NULL"),
            "c18 12");
}

}  // namespace
}  // namespace ovel::triage
