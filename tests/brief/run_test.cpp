// The brief pass end to end over a real index, the fake model server (local
// route) and the fake cloud: the narrative and the brief, local-only mode,
// the day's lock in each of its states, publishing and the completion.
#include "brief/run.h"

#include <gtest/gtest.h>

#include <thread>

#include "brief/due.h"
#include "brief/readers.h"
#include "brief/records.h"
#include "cloud_fixture.h"
#include "store/assistant/generated.h"
#include "store/mail/accounts.h"
#include "store/settings.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"

namespace ovel::brief {
namespace {

using testing::CloudTest;

// One answer that reads as a narrative and as a brief.
const std::string kAnswer =
    R"({"headline":"A calm day","content":"You have a calm day.","sections":{"business":"You run Kiln."},)"
    R"("confidence":0.8})";

// Each test arranges the conditions first (environment, store rows, clock, fake answers), calls
// run(), and then looks in up to three places: the returned report, the documents and marks left
// in the store, and the requests the fakes recorded.
class RunTest : public CloudTest {
 protected:
  // The clock is read when this is called, so a test that moves clock_ must do so before building
  // its arguments. Signed out is expressed as a null auth pointer.
  RunArgs args(bool signed_in = true) {
    return RunArgs{.base = ollama_.base_url(),
                   .auth = signed_in ? &auth_ : nullptr,
                   .model = "qwen3:8b",
                   .route = model::Route::local,
                   .now = clock_.now(),
                   .zone = date::locate_zone("UTC")};
  }
  // For runs that are expected to succeed. A failure is recorded and an empty report returned, so
  // the test carries on; tests that expect an error call run() themselves.
  BriefReport ok(const RunArgs& a) {
    auto r = run(*store_, a);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(BriefReport{});
  }
  // Keeps two outcomes apart: a read that fails marks the test as failed, while a document that
  // was never written is a plain nullopt the caller can assert on.
  std::optional<store::GeneratedDoc> doc(std::string_view kind, std::string_view id) {
    auto d = store::generated(*store_, kind, id);
    EXPECT_TRUE(d) << d.error();
    return d ? *d : std::nullopt;
  }
  // A failed read and a key that was never set both come back as nullopt here, and neither fails
  // the test by itself.
  std::optional<std::string> state(std::string_view key) {
    return store::sync_get(*store_, key).value_or(std::nullopt);
  }
  // A running total for the whole test, so later checks compare against the earlier count: 2 after
  // the first run, 3 after the second.
  std::size_t model_calls() const { return ollama_.requests_to("POST", "/api/chat").size(); }
  // Replaces the fake's own lock handling for this one date with a fixed refusal. The lock
  // argument is spliced in as raw JSON, so it has to be a complete object.
  void lock_answer(int status, const std::string& lock) {
    cloud_.api().reply(
        "POST", "/v1/brief-lock/2026-03-04",
        {.status = status, .body = R"({"acquired":false,"lock":)" + lock + "}", .content_type = "application/json"});
  }

  // The narrative call and the brief call get the same answer, which is why kAnswer carries the
  // fields of both.
  testkit::FakeOllama ollama_{{.models = {"qwen3:8b"}, .answer = kAnswer}};
};

TEST_F(RunTest, LocalOnlyWritesTheNarrativeAndTheBriefWithoutTheCloud) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  BriefReport r = ok(args());
  EXPECT_TRUE(r.written);
  EXPECT_TRUE(r.narrative_updated);
  EXPECT_EQ(r.unread_sources, (std::vector<std::string>{"what is owed", "mail", "calendar", "tasks"}));
  // The arguments are signed in, so it is the local-only setting, not a missing sign-in, that
  // keeps the cloud untouched.
  EXPECT_TRUE(cloud_.requests().empty());
  auto brief = doc("brief", "2026-03-04");
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->for_date, "2026-03-04");
  auto data = text::read_json<BriefData>(brief->data);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->prompt_version, kPromptVersion);
  // The reasons differ by source: the calendar is ruled out by local-only mode, while the owed
  // list is ruled out because no mailbox exists.
  EXPECT_EQ(data->coverage->calendar, coverage::SourceCoverage::not_checked("this install is local-only"));
  EXPECT_EQ(data->coverage->owed, coverage::SourceCoverage::not_checked("no mailbox is connected"));
  EXPECT_EQ(state(kNarrativePolicyKey), "2");
  // One call wrote the narrative and one the brief.
  EXPECT_EQ(model_calls(), 2u);

  // Again the same day: the narrative is current, one call.
  r = ok(args());
  EXPECT_FALSE(r.narrative_updated);
  EXPECT_EQ(model_calls(), 3u);
  // Both values would pass for 2 in a lenient number parser, yet each causes a rewrite: the stored
  // policy mark counts as current only in its exact text form.
  for (const char* policy : {"02", "2 "}) {
    ASSERT_TRUE(store::sync_set(*store_, kNarrativePolicyKey, policy));
    EXPECT_TRUE(ok(args()).narrative_updated) << policy;
  }
}

TEST_F(RunTest, TakenLockPublishesWithoutCoverageThenCompletes) {
  BriefReport r = ok(args());
  EXPECT_TRUE(r.written);
  const auto items = cloud_.sync_items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["kind"], "brief");
  // Coverage stays on this computer: the pushed copy lacks it, while the stored document checked
  // next still has it.
  EXPECT_FALSE(items[0]["data"].contains("coverage"));
  EXPECT_NE(doc("brief", "2026-03-04")->data.find("\"coverage\""), std::string::npos);
  EXPECT_EQ(cloud_.brief_lock("2026-03-04")["state"], "done");
  std::vector<std::string> order;
  // Other requests to the same host are ignored, so the order is pinned only for taking the lock,
  // pushing and completing. Completion must come last, because a lock marked done tells other
  // computers that the day's brief already exists.
  for (const auto& q : cloud_.requests_to(cloud_.api_host()))
    if (q.path.starts_with("/v1/brief-lock") || q.path == "/v1/sync/push") order.push_back(q.path);
  EXPECT_EQ(order, (std::vector<std::string>{"/v1/brief-lock/2026-03-04", "/v1/sync/push",
                                             "/v1/brief-lock/2026-03-04/complete"}));
}

TEST_F(RunTest, AnotherComputersLockStopsTheBriefButNotTheNarrative) {
  // Ends in a comma on purpose: each case below appends its remaining fields and the closing
  // brace.
  const std::string base = R"({"for_date":"2026-03-04","device_id":"d-9","acquired_at":"2026-03-04T07:50:00Z",)";
  struct Case {
    const char* what;
    std::string lock;
    std::string skipped;
    // An empty value means the row does not check that key, not that the key must be absent. The
    // rows share one store, so a mark from an earlier row may still be there.
    std::optional<std::string> settled, retry;
  };
  // A finished lock settles the date, so there is nothing to retry. A held lock gives a retry time
  // instead: its own expiry, kept as sent, or a default when it names none.
  const Case cases[] = {
      {"done", base + R"("state":"done","device_name":"Studio iMac"})", "Studio iMac already wrote today's brief",
       "2026-03-04", std::nullopt},
      {"held to a time", base + R"("state":"held","device_name":"Studio iMac","expires_at":"2026-03-04T09:40:00Z"})",
       "Studio iMac is writing today's brief", std::nullopt, "2026-03-04T09:40:00Z"},
      {"held, nameless, no end", base + R"("state":"held"})", "another computer is writing today's brief", std::nullopt,
       "2026-03-04T08:20:00.000Z"},
  };
  for (const Case& c : cases) {
    lock_answer(409, c.lock);
    // Makes the narrative out of date again for every row. Without this the first row would leave
    // it current, and narrative_updated would be false in the second.
    ASSERT_TRUE(store::sync_set(*store_, kNarrativePolicyKey, "0"));
    BriefReport r = ok(args());
    EXPECT_EQ(r.skipped, c.skipped) << c.what;
    EXPECT_FALSE(r.written) << c.what;
    EXPECT_TRUE(r.narrative_updated) << c.what;
    EXPECT_EQ(doc("brief", "2026-03-04"), std::nullopt) << c.what;
    if (c.settled) {
      EXPECT_EQ(state(kSettledForKey), c.settled) << c.what;
    }
    if (c.retry) {
      EXPECT_EQ(state(kRetryAfterKey), c.retry) << c.what;
    }
  }
}

TEST_F(RunTest, AFailedLockRequestWritesWithoutCompleting) {
  // A server error is not a refusal: nobody else is known to hold the day, so the brief is written
  // and pushed. No lock was obtained either, so there is none to complete.
  cloud_.api().reply("POST", "/v1/brief-lock/2026-03-04", {.status = 500, .body = R"({"error":"down"})"});
  EXPECT_TRUE(ok(args()).written);
  EXPECT_TRUE(to("/v1/brief-lock/2026-03-04/complete").empty());
  EXPECT_EQ(cloud_.sync_items().size(), 1u);
}

TEST_F(RunTest, AnAnswerWithoutABriefFailsAndKeepsTheNarrative) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // The sections are filled but the headline and content are blank, so the answer parses and still
  // holds no brief. The run reports an error rather than filing an empty one.
  ollama_.set_answer(R"({"headline":"","content":"","sections":{"business":"You run Kiln."},"confidence":0.5})");
  auto r = run(*store_, args());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the model's answer had no brief in it");
  EXPECT_EQ(doc("brief", "2026-03-04"), std::nullopt);
}

TEST_F(RunTest, TheFreePlanCompletesTheLockAndAFailingAccountReadDoesNot) {
  auto account = testkit::FakeCloud::default_account();
  account["tier"] = "free";
  cloud_.set_account(account);
  EXPECT_TRUE(ok(args()).written);
  EXPECT_TRUE(cloud_.sync_items().empty());
  EXPECT_EQ(cloud_.brief_lock("2026-03-04")["state"], "done") << "publishing that did nothing did not fail";

  // The next day has a lock of its own, so the one completed above cannot affect the second half.
  clock_.advance(std::chrono::hours(24));
  cloud_.api().reply("GET", "/v1/me", {.status = 500, .body = R"({"error":"down"})"});
  EXPECT_TRUE(ok(args()).written);
  // The brief exists locally but could not be published, so the lock is left held instead of being
  // marked done.
  EXPECT_EQ(cloud_.brief_lock("2026-03-05")["state"], "held");
}

TEST_F(RunTest, TheBriefIsFiledUnderTheLocalDateWithItsModelNameCut) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // 2026-03-03T21:30Z is 06:30 on the 4th in Tokyo.
  clock_.set(*text::parse_rfc3339("2026-03-03T21:30:00Z"));
  std::string name;
  while (name.size() < 148) name += "\xc3\xa9";  // two-byte characters: 100 falls on a boundary, 101 not
  // 74 two-byte characters and this one make 149 bytes, well over the 100 that the stored name may
  // take.
  name += "x";
  ollama_.set_models({name});
  RunArgs a = args();
  a.model = name;
  a.zone = date::locate_zone("Asia/Tokyo");
  ASSERT_TRUE(ok(a).written);
  auto brief = doc("brief", "2026-03-04");
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->for_date, "2026-03-04");
  auto data = text::read_json<BriefData>(brief->data);
  ASSERT_TRUE(data);
  EXPECT_LE(data->model.size(), 100u);
  EXPECT_EQ(data->model, name.substr(0, data->model.size()));
}

TEST_F(RunTest, AnUnreadableLedgerLeavesTheOwedListOut) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // Without a mailbox the owed list would be reported as not checked for that reason, and the
  // broken ledger would never show in the coverage.
  ASSERT_TRUE(store::add_mail_account(*store_, store::MailAccount{.id = "acct-1",
                                                                  .provider = "imap",
                                                                  .address = "fran@example.com",
                                                                  .auth_ref = "acct-1",
                                                                  .created_at = "2026-01-01T00:00:00.000Z"}));
  testkit::writer_exec(*store_, "DROP TABLE task_filings");
  ASSERT_TRUE(ok(args()).written);
  auto data = text::read_json<BriefData>(doc("brief", "2026-03-04")->data);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->coverage->owed, coverage::SourceCoverage::unavailable("the ledger could not be read"));
}

TEST_F(RunTest, AStopDuringTheBriefsModelCallEndsTheRunAndKeepsTheNarrative) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // A current policy mark and a narrative from the same morning leave the narrative alone, so the
  // request that hangs is the brief's.
  ASSERT_TRUE(store::sync_set(*store_, kNarrativePolicyKey, "2"));
  ASSERT_TRUE(store::put_generated(*store_, {.kind = "narrative",
                                             .id = "founder",
                                             .for_date = std::nullopt,
                                             .data = R"({"content":"You run Kiln.","sections":{},"version":1,)"
                                                     R"("confidence":0.5})",
                                             .generated_at = "2026-03-04T07:00:00.000Z",
                                             .updated_at = "2026-03-04T07:00:00.000Z"}));
  ollama_.hang("POST", "/api/chat");
  std::stop_source stop;
  // Declared after the stop source, so it is joined before the source is destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  auto r = run(*store_, args(), stop.get_token());
  EXPECT_FALSE(r);
  EXPECT_EQ(doc("brief", "2026-03-04"), std::nullopt);
  EXPECT_TRUE(doc("narrative", "founder"));
}

TEST_F(RunTest, APushRefusedForTheLockAndTheLockLostPushesOnceAndDoesNotComplete) {
  // Shared with the route handler, which belongs to the fake cloud and outlives this test's local
  // variables.
  auto asks = std::make_shared<int>(0);
  cloud_.api().route("POST", "/v1/brief-lock/2026-03-04", [asks](const httplib::Request&, httplib::Response& res) {
    // The first request gets the lock; the second, made after the refused push, finds it with
    // another computer.
    const bool first = (*asks)++ == 0;
    res.status = first ? 200 : 409;
    res.set_content(
        std::string(R"({"acquired":)") + (first ? "true" : "false") +
            R"(,"lock":{"for_date":"2026-03-04","state":"held","device_id":"d-9","device_name":"Studio iMac",)"
            R"("acquired_at":"2026-03-04T08:00:00Z","expires_at":"2026-03-04T08:20:00Z"}})",
        "application/json");
  });
  cloud_.script_push({.status = 409, .body = "{}"});
  EXPECT_TRUE(ok(args()).written);
  EXPECT_EQ(*asks, 2);
  // Losing the lock rules out a second push, though the brief already written here still counts as
  // written.
  EXPECT_EQ(to("/v1/sync/push").size(), 1u);
  EXPECT_TRUE(to("/v1/brief-lock/2026-03-04/complete").empty());
}

TEST_F(RunTest, TheCorrectionsMarkIsStoredOnlyWithANarrative) {
  ollama_.reply("POST", "/api/chat", {.status = 500, .body = R"({"error":"no model"})"});
  EXPECT_FALSE(run(*store_, args()));
  EXPECT_EQ(to("/v1/narrative/corrections").size(), 1u);
  // A mark stored now would count these corrections as used although no narrative took them in.
  EXPECT_EQ(state(kCorrectionsSinceKey), std::nullopt);

  ollama_.reply("POST", "/api/chat",
                {.status = 200,
                 .body = text::dump_json({{"model", "qwen3:8b"},
                                          {"message", {{"role", "assistant"}, {"content", kAnswer}}},
                                          {"done", true},
                                          {"done_reason", "stop"}})});
  EXPECT_TRUE(ok(args()).narrative_updated);
  EXPECT_EQ(state(kCorrectionsSinceKey), "2026-02-25T09:30:00Z");
}

TEST_F(RunTest, AMailboxReadAnHourAgoAndWhatTheGuardsLeftOut) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  ASSERT_TRUE(store::add_mail_account(*store_, store::MailAccount{.id = "acct-1",
                                                                  .provider = "imap",
                                                                  .address = "fran@example.com",
                                                                  .auth_ref = "acct-1",
                                                                  .created_at = "2026-01-01T00:00:00.000Z",
                                                                  .last_sync_at = "2026-03-04T07:00:00.000Z"}));
  ollama_.set_answer(R"({"headline":"A calm day","content":"You have a calm day. Pay the $4,500 invoice. )"
                     R"(Your calendar is clear today.","sections":{"business":"You run Kiln."},"confidence":0.8})");
  BriefReport r = ok(args());
  // Compared with an install that has no mailbox, the recent sync takes both mail and what is owed
  // off this list.
  EXPECT_EQ(r.unread_sources, (std::vector<std::string>{"calendar", "tasks"}));
  EXPECT_EQ(r.left_out, 2u) << "one amount the evidence does not hold, one empty calendar nobody read";
  auto data = text::read_json<BriefData>(doc("brief", "2026-03-04")->data);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->content, "You have a calm day.");
}

}  // namespace
}  // namespace ovel::brief
