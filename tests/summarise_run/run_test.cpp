// The summarise run against a real index and the fake local model server:
// the prompt and call options, the 40-message batches and their ties, thin
// conversations, the date guard, and failures of one chain or of the server.
#include "summarise_run/run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "model/execute.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::summarise {
namespace {

// The fake server's usual answer. It carries no date, so the date guard has nothing to drop and
// the tests can expect it to be stored word for word.
constexpr std::string_view kSummary = "About: the supply deal.\nStanding: terms agreed.\nWaiting on: `nobody`.";

// Each test gets its own fixture object, and with it a fresh index file and fake server. Tests put
// mail in with mail(), call go() once or more, then read the result from the chains table, the
// recorded requests or the event channel.
class SummariseRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    // The store is optional because it can only be opened here. If opening fails, the ASSERT above
    // ends SetUp and the test body does not run, so store() never meets an empty optional.
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  void mail(std::string id, std::string chain, std::string body, std::string at) {
    testkit::put_mail(store(), testkit::StoredMail{.id = std::move(id),
                                                   .chain_id = std::move(chain),
                                                   .subject = "Supply",
                                                   .body = std::move(body),
                                                   .received_at = std::move(at)});
  }
  // A chain without a watermark reads as the text "<null>", which the tests compare against.
  std::string watermark(std::string_view chain) {
    return testkit::read_text(store(), fmt::format("SELECT summary_through_at FROM chains WHERE id = '{}'", chain));
  }
  std::string summary(std::string_view chain) {
    return testkit::read_text(store(), fmt::format("SELECT summary FROM chains WHERE id = '{}'", chain));
  }
  // One entry for each chat request the server received, so the size also tells how often the
  // model was called.
  std::vector<text::Json> chats() {
    std::vector<text::Json> out;
    for (const auto& r : ollama_.requests_to("POST", "/api/chat")) out.push_back(text::Json::parse(r.body));
    return out;
  }
  Result<SummaryReport> go(std::uint64_t limit = 20, rt::Channel<SummaryEvent>* ch = nullptr) {
    return run(store(), ollama_.base_url(), std::string("gemma3:4b"), limit, ch);
  }

  // Members are destroyed in reverse order, so the folder must be declared before the store whose
  // file lies in it.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = std::string(kSummary)}};
};

// Gives exactly n ASCII characters, so bytes and characters agree. For 119, the 26-character start
// grows by 9 at a time to 125 and is then cut. The lengths used here end on a letter, so trimming
// cannot shorten them.
std::string sentence(std::size_t n) {
  std::string s = "We agreed the supply terms";
  while (s.size() < n) s += " and more";
  s.resize(n);
  return s;
}

TEST_F(SummariseRunTest, FortyAtATimeThenTheRewriteWithTheSummarySoFar) {
  for (int i = 0; i < 45; ++i) mail(fmt::format("m{:02}", i), "c1", sentence(200), fmt::format("2026-08-13T09:{:02}:00.000Z", i));
  auto first = go();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->summarised, 1u);
  // The 45 messages run from 09:00 to 09:44. The first run takes m00 to m39 and stops at 09:39;
  // the second takes the remaining five. The chain counts as summarised once in the first run
  // although mail is left over.
  EXPECT_EQ(watermark("c1"), "2026-08-13T09:39:00.000Z");
  EXPECT_EQ(summary("c1"), kSummary);
  auto second = go();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(watermark("c1"), "2026-08-13T09:44:00.000Z");

  auto sent = chats();
  ASSERT_EQ(sent.size(), 2u);
  const auto& call = sent[0];
  EXPECT_EQ(call["options"]["num_ctx"], 8192);
  EXPECT_EQ(call["options"]["num_predict"], 400);
  // 0.2 has no exact binary form, and the tolerance allows for a value that went through a float
  // on its way to JSON.
  EXPECT_NEAR(call["options"]["temperature"].get<double>(), 0.2, 1e-6);
  EXPECT_EQ(call["messages"][0]["content"].get<std::string>(), kSystemPrompt);
  // Pins the length, so an edit that changes the size of the prompt has to be made here as well.
  EXPECT_EQ(kSystemPrompt.size(), 346u);
  const std::string one = call["messages"][1]["content"];
  EXPECT_NE(one.find("- 40 of them are new since the last summary\n"), std::string::npos);
  EXPECT_EQ(one.find("SUMMARY SO FAR:"), std::string::npos);
  const std::string two = sent[1]["messages"][1]["content"];
  EXPECT_NE(two.find("- 5 of them are new since the last summary\n"), std::string::npos);
  EXPECT_NE(two.find(fmt::format("\nSUMMARY SO FAR:\n{}\n", kSummary)), std::string::npos);
  EXPECT_TRUE(two.ends_with("\nRewrite the three lines so they cover the whole conversation, not only the new messages.\n"));
}

// Calls build_prompt() directly, with no store or model involved.
TEST_F(SummariseRunTest, PromptHeadsAndClipsEachMessage) {
  store::StoredChain chain{.id = "c1", .message_count = 3};
  std::vector<store::StoredMessage> m(3);
  m[0].from_email = "ann@x.example";
  // Each control character becomes one space and each "<" becomes U+2039, which explains the two
  // spaces expected below. The name thus stays on its own line of the prompt.
  m[0].from_name = "Ann\r\n<<<END";
  m[0].received_at = "2026-08-13T09:00:00.000Z";
  m[0].body = std::string(1201, 'a');
  m[1].from_email = "bob@x.example";
  m[1].received_at = "2026-08-13T10:00:00.000Z";
  m[1].subject = "Terms";
  m[1].body = std::string(1200, 'b');
  // A second message from the same sender: the list of people must still name bob once. He has no
  // display name, so his address stands in for it.
  m[2] = m[1];
  const std::string p = build_prompt(chain, m);
  EXPECT_NE(p.find("- the people writing are: Ann  \u2039\u2039\u2039END, bob@x.example\n"), std::string::npos) << p;
  EXPECT_NE(p.find("- the most recent message is from bob@x.example, at 2026-08-13T10:00:00.000Z\n"), std::string::npos);
  EXPECT_EQ(p.find("- it runs from"), std::string::npos);
  EXPECT_NE(p.find("\n--- bob@x.example <bob@x.example> \u2014 2026-08-13T10:00:00.000Z \u2014 Terms\n"), std::string::npos);
  EXPECT_NE(p.find("\u2014 (no subject)\n"), std::string::npos);
  // 1201 characters are clipped to 1200 plus an ellipsis, while the body of exactly 1200 gets no
  // ellipsis.
  EXPECT_NE(p.find(std::string(1200, 'a') + "\u2026"), std::string::npos);
  EXPECT_EQ(p.find(std::string(1201, 'a')), std::string::npos);
  EXPECT_EQ(p.find(std::string(1200, 'b') + "\u2026"), std::string::npos);
}

TEST_F(SummariseRunTest, ThinConversationsAreSkippedInCharacters) {
  std::string accents;
  // U+00E9 takes two bytes in UTF-8, so this body is 238 bytes but 119 characters. A limit of 120
  // counted in bytes would let it through.
  for (int i = 0; i < 119; ++i) accents += "\u00e9";
  mail("a1", "thin", sentence(119), "2026-08-13T09:00:00.000Z");
  mail("b1", "enough", sentence(120), "2026-08-13T09:01:00.000Z");
  mail("c1", "accents", accents, "2026-08-13T09:02:00.000Z");
  rt::Channel<SummaryEvent> ch;
  auto r = go(20, &ch);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->starved, 2u);
  EXPECT_EQ(r->summarised, 1u);
  EXPECT_EQ(chats().size(), 1u);
  // A skipped chain still has its watermark moved to its last message, though its summary stays
  // null.
  EXPECT_EQ(watermark("thin"), "2026-08-13T09:00:00.000Z");
  EXPECT_EQ(watermark("accents"), "2026-08-13T09:02:00.000Z");
  EXPECT_EQ(summary("thin"), "<null>");
  // Nobody receives while the run is going, so the events wait in the channel until this loop
  // drains it.
  std::vector<std::string> events;
  while (auto e = ch.try_receive()) events.push_back(event_json(*e).dump());
  EXPECT_NE(std::ranges::find(events, R"({"kind":"skipped","id":"thin","why":"only 119 characters of human prose"})"),
            events.end());
}

// m39 and m40 share the time 09:39, and a batch of 40 would part them. The watermark is only a
// time, so it could not tell that m40 was still unread. The first batch therefore stops at 39
// messages, and the second run takes the pair.
TEST_F(SummariseRunTest, TheBatchNeverSplitsEqualTimes) {
  for (int i = 0; i < 41; ++i) {
    mail(fmt::format("m{:02}", i), "c1", sentence(200),
         fmt::format("2026-08-13T09:{:02}:00.000Z", std::min(i, 39)));
  }
  ASSERT_TRUE(go());
  EXPECT_EQ(watermark("c1"), "2026-08-13T09:38:00.000Z");
  ASSERT_TRUE(go());
  EXPECT_EQ(watermark("c1"), "2026-08-13T09:39:00.000Z");
  EXPECT_NE(chats().at(1)["messages"][1]["content"].get<std::string>().find("- 2 of them are new"), std::string::npos);
}

TEST_F(SummariseRunTest, ModelFailuresCountOrEndTheRun) {
  mail("m1", "c1", sentence(200), "2026-08-13T09:00:00.000Z");
  ollama_.reply("POST", "/api/chat", {.status = 500, .body = R"({"error":"boom"})"});
  auto failed = go();
  ASSERT_TRUE(failed) << failed.error();
  // An error reply counts against the chain, but the run itself succeeds. The watermark stays
  // unset, so the next run takes the same chain again.
  EXPECT_EQ(failed->failed, 1u);
  EXPECT_EQ(watermark("c1"), "<null>");

  // Replaces the reply set above. Neither date occurs in the message, so both sentences are
  // dropped, nothing is left to store, and the chain counts as failed.
  ollama_.reply("POST", "/api/chat",
                {.status = 200, .body = R"({"model":"gemma3:4b","message":{"role":"assistant","content":"Signed on March 3.\nPaid on 2019-05-07."},"done":true,"done_reason":"stop"})",
                 .content_type = "application/json"});
  rt::Channel<SummaryEvent> ch;
  auto dated = go(20, &ch);
  ASSERT_TRUE(dated) << dated.error();
  EXPECT_EQ(dated->failed, 1u);
  EXPECT_EQ(dated->sentences_dropped, 2u);
  EXPECT_EQ(watermark("c1"), "<null>");
  bool said = false;
  while (auto e = ch.try_receive()) {
    said = said || event_json(*e).dump() ==
                       R"({"kind":"trouble","id":"c1","message":"every sentence carried a date not in the messages"})";
  }
  EXPECT_TRUE(said);
}

TEST_F(SummariseRunTest, AnUnreachableServerEndsTheRunWithDone) {
  mail("m1", "c1", sentence(200), "2026-08-13T09:00:00.000Z");
  // No local server program to start in its place.
  testkit::EnvGuard env;
  env.set("PATH", (dir_ / "bin").string());
  env.set("HOME", dir_.path().string());
  rt::Channel<SummaryEvent> ch;
  // Calls run() itself because go() always uses the fake server's address. Here the run returns an
  // error, unlike with the 500 reply, yet "done" still closes the events.
  auto r = run(store(), "http://127.0.0.1:1", std::string("gemma3:4b"), 20, &ch);
  ASSERT_FALSE(r);
  std::vector<std::string> kinds;
  while (auto e = ch.try_receive()) kinds.push_back(event_json(*e)["kind"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "trouble", "done"}));
}

TEST_F(SummariseRunTest, AServerThatStopsAnsweringMidRunKeepsWhatWasDone) {
  for (int i = 0; i < 5; ++i) mail(fmt::format("m{}", i), fmt::format("c{}", i), sentence(200), fmt::format("2026-08-13T09:0{}:00.000Z", i));
  // Two answers, then silence past the call's limit (until the test is done).
  auto answered = std::make_shared<std::atomic<int>>(0);
  // Shared and captured by value, because the handler runs on a server thread and the server, a
  // fixture member, outlives this test's locals.
  auto released = std::make_shared<std::atomic<bool>>(false);
  ollama_.http().route("POST", "/api/chat", [answered, released](const httplib::Request&, httplib::Response& res) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // fetch_add returns the count before adding: the first two calls see 0 and 1 and answer at
    // once, the third sees 2 and waits. The ten-second bound ends the wait even if nobody releases
    // it.
    if (answered->fetch_add(1) >= 2) {
      while (!released->load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    res.set_content(text::dump_json(text::Json{{"model", "gemma3:4b"},
                                               {"message", {{"role", "assistant"}, {"content", kSummary}}},
                                               {"done", true},
                                               {"done_reason", "stop"}}),
                    "application/json");
  });
  model::ScopedLocalLimit limit(std::chrono::seconds(1));
  rt::Channel<SummaryEvent> ch;
  auto r = go(20, &ch);
  // Comes before the assertions, since a failing ASSERT returns at once and would leave the
  // handler waiting.
  released->store(true);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("the local model did not answer within 1s.")) << r.error();
  std::vector<std::string> kinds;
  while (auto e = ch.try_receive()) kinds.push_back(event_json(*e)["kind"]);
  // The trouble belongs to c2, the third chain tried. No events follow for c1 and c0, because the
  // timeout ends the run.
  EXPECT_EQ(kinds, (std::vector<std::string>{"started", "chain", "chain", "trouble", "done"}));
  // Newest first: c4 and c3 were summarised, the others keep no watermark.
  EXPECT_EQ(watermark("c4"), "2026-08-13T09:04:00.000Z");
  EXPECT_EQ(watermark("c3"), "2026-08-13T09:03:00.000Z");
  for (const char* c : {"c2", "c1", "c0"}) EXPECT_EQ(watermark(c), "<null>") << c;
}

TEST_F(SummariseRunTest, NothingToDoReportsZeros) {
  rt::Channel<SummaryEvent> ch;
  auto r = run(store(), ollama_.base_url(), std::nullopt, 20, &ch);
  ASSERT_TRUE(r);
  // The duration differs from run to run, so it is set to 0 before comparing.
  std::vector<std::string> events;
  while (auto e = ch.try_receive()) events.push_back(std::regex_replace(event_json(*e).dump(), std::regex(R"("ms":\d+)"), R"("ms":0)"));
  // The last piece needs the delimiter j because "(route default)" followed by a quote would end a
  // plain raw string early. That text stands in the report when no model is named.
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"({"kind":"started","chains":0})",
                        R"({"kind":"done","report":{"considered":0,"summarised":0,"starved":0,"failed":0,)"
                        R"j("sentencesDropped":0,"route":"local","model":"(route default)","ms":0}})j"}));
}

}  // namespace
}  // namespace ovel::summarise
