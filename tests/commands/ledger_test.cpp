// The ledger commands through the dispatcher: reads and rulings, the
// founder's filing controls against the fake cloud, and the triage pass on
// demand against the fake local model server.
#include "commands/ledger.h"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/state.h"
#include "cloud/calls.h"
#include "index_harness.h"
#include "localmodel/mail_model.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "store/ledger/entries.h"
#include "support/fake_cloud.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/signed_in_cloud.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// The time the fixture's clock is set to. Rows that need an age or a filing time are written
// relative to it, not to the real clock.
constexpr std::string_view kNow = "2026-03-01T09:00:00.000Z";

class LedgerCommandsTest : public testkit::SignedInCloudTest {
 protected:
  LedgerCommandsTest() : SignedInCloudTest(kNow) {}

  store::Store& store() { return c_.store(); }
  // Runs one statement with the store's lock held until the helper returns. The ASSERTs leave only
  // this helper: the test records the failure and carries on.
  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto guard = store().lock();
    ASSERT_TRUE(guard) << guard.error();
    auto n = guard->conn().run(sql, args...);
    ASSERT_TRUE(n) << sql << ": " << n.error();
  }
  std::string text(std::string_view sql) { return testkit::read_text(store(), sql); }

  // An obligation of account "acct" on chain c-<id>, evidence m-<id>.
  void obligation(std::string_view id, std::string_view ball = "me", std::optional<std::string> due = std::nullopt) {
    // The mail goes in first, so the ids the obligation points at exist: "o1" gets message m-o1 on
    // chain c-o1. The evidence command reads both.
    testkit::put_mail(store(), testkit::StoredMail{.id = fmt::format("m-{}", id), .chain_id = fmt::format("c-{}", id),
                                                   .from_email = "ann@partner.example", .subject = "Contract",
                                                   .received_at = "2026-02-28T09:00:00.000Z"});
    exec("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, "
         "ball_in_court, due_at, confidence, first_seen_at, last_seen_at, addressed) VALUES (?1, 'acct', ?2, "
         "'reply to this email with the signed contract', 'Please send the signed contract.', ?3, "
         "'me@founder.example', ?4, ?5, 0.9, '2026-02-28T09:00:00.000Z', '2026-02-28T09:00:00.000Z', 'directly')",
         std::string(id), fmt::format("c-{}", id), fmt::format("m-{}", id), std::string(ball), due);
  }
  // The path prefix keeps other calls to the same host, such as /v1/me, out of the counts.
  std::vector<testkit::RecordedRequest> task_requests(std::string_view method) {
    std::vector<testkit::RecordedRequest> out;
    for (auto& r : api())
      if (r.path.starts_with("/v1/tasks") && r.method == method) out.push_back(r);
    return out;
  }
  // A task on the fake cloud: its updated_at.
  std::string cloud_task(std::string_view id) {
    // Uses the real cloud client, so the test must be signed in. It also leaves a POST among the
    // recorded requests. The returned `updated_at` is what a filing stores as its version.
    auto made = cloud::create_task(auth_, cloud::NewTask{.id = std::string(id), .title = "Send the deck"});
    EXPECT_TRUE(made) << made.error().message;
    return made ? made->updated_at : std::string();
  }
  void filed(std::string_view task, std::string_view obligation_id, std::string_view by,
             std::optional<std::string> version) {
    // Writes both halves of a filing: the row saying who filed the task and at which version, and
    // the link on the obligation. Undo and the ledger views depend on the two agreeing. A nullopt
    // version is stored as NULL.
    exec("INSERT INTO task_filings (task_id, obligation_id, filed_by, filed_version, at) VALUES (?1, ?2, ?3, ?4, ?5)",
         std::string(task), std::string(obligation_id), std::string(by), version, std::string(kNow));
    exec("UPDATE obligations SET promoted_task_id = ?1, promoted_at = ?2 WHERE id = ?3", std::string(task),
         std::string(kNow), std::string(obligation_id));
  }

  IndexCommands c_;
  // A sign-in state of the test's own, apart from the one the harness gives the commands, used
  // when the test talks to the cloud directly.
  auth::AuthState auth_{auth::AuthState::Options{.keychain_wait = std::chrono::seconds(5)}};
};

TEST_F(LedgerCommandsTest, RulingsCheckTheWordFirstAndTheNewestRulingOfTheFounderStands) {
  // An index wrapping an open failure. An unknown word still gets its own error, and only a known
  // one gets as far as "no disk", so the word is checked before the store. Neither case nor the
  // leading space is forgiven.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("no disk")))));
  EXPECT_EQ(closed.err("ledger_rule", R"({"id":"o1","verdict":"Done"})"), "not a verdict this build understands: Done");
  EXPECT_EQ(closed.err("ledger_rule", R"({"id":"o1","verdict":" done"})"), "not a verdict this build understands:  done");
  EXPECT_EQ(closed.err("ledger_rule", R"({"id":"o1","verdict":"done"})"), "no disk");

  obligation("o1");
  // Asks afresh on each call, so every expectation sees the ruling just made.
  const auto standing = [&] {
    return c_.ok("ledger_evidence", R"({"id":"o1"})")["entry"]["standing"];
  };
  // "resolved" is accepted as another word for "done", and the standing shows the canonical name.
  // "not owed" becomes "not_owed" in the same way.
  EXPECT_TRUE(c_.ok("ledger_rule", R"({"id":"o1","verdict":"resolved","note":"sent"})").is_null());
  EXPECT_EQ(standing()["verdict"], "done");
  c_.ok("ledger_rule", R"({"id":"o1","verdict":"not owed"})");
  EXPECT_EQ(standing()["verdict"], "not_owed");
  c_.ok("ledger_rule", R"({"id":"o1","verdict":"open"})");
  EXPECT_EQ(standing()["verdict"], "open");
  EXPECT_EQ(c_.err("ledger_rule", R"({"id":"gone","verdict":"completed"})"),
            "that obligation is no longer in the ledger \u2014 refresh and rule again");
  // Only three rulings succeeded, yet four names are expected. The last "done" comes from
  // "completed" on the missing id: the fact is recorded even though the ruling is refused.
  EXPECT_EQ(text("SELECT group_concat(name, ' ') FROM (SELECT name FROM facts WHERE event = 'ruled' ORDER BY rowid)"),
            "done not_owed open done");
}

TEST_F(LedgerCommandsTest, ReadsAPageTheWholeLedgerAndTheEvidence) {
  for (int i = 0; i < 3; ++i) obligation(fmt::format("o{}", i));
  c_.ok("ledger_rule", R"({"id":"o0","verdict":"done"})");
  filed("t-1", "o1", "person", std::nullopt);
  EXPECT_EQ(c_.ok("ledger_list", R"({"account":"acct"})").size(), 2u);  // o1 promoted but open, o2
  EXPECT_EQ(c_.ok("ledger_list", R"({"account":"acct","includeSettled":true})").size(), 3u);
  EXPECT_EQ(c_.ok("ledger_list", R"({"account":"acct","limit":0})"), Json::array());
  EXPECT_EQ(c_.ok("ledger_list", R"({"account":"other"})"), Json::array());
  // Only o2 is left in this view: o0 has been ruled done and o1 already has a task. Those two make
  // up the decided view, so skipping one there leaves one.
  const Json mine = c_.ok("ledger_page", R"({"account":"acct","view":"mine"})");
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["id"], "o2");
  EXPECT_EQ(c_.ok("ledger_page", R"({"account":"acct","view":"decided","offset":1,"limit":50})").size(), 1u);
  EXPECT_TRUE(c_.err("ledger_page", R"({"account":"acct","view":"Mine"})")
                  .starts_with("invalid args `view` for command `ledger_page`: "));
  EXPECT_TRUE(c_.ok("ledger_counts", R"({"account":"acct"})").is_object());
  EXPECT_TRUE(c_.ok("ledger_tally", R"({"account":"acct"})").is_object());

  const Json ev = c_.ok("ledger_evidence", R"({"id":"o2"})");
  // Compares the order of the keys as well as their names. A JSON type that sorted its keys would
  // put "chain" first and fail here.
  std::vector<std::string> keys;
  for (const auto& [k, v] : ev.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"entry", "decisions", "chain", "messages"}));
  EXPECT_EQ(ev["chain"]["id"], "c-o2");
  EXPECT_EQ(ev["messages"].size(), 1u);
  EXPECT_EQ(c_.ok("ledger_evidence", R"({"id":"o2","limit":0})")["messages"], Json::array());
  EXPECT_EQ(c_.ok("ledger_evidence", R"({"id":"o0"})")["decisions"].size(), 1u);
  EXPECT_TRUE(c_.ok("ledger_evidence", R"({"id":"nope"})").is_null());
  // With its mail deleted the obligation can still be read: the chain is null and the messages are
  // empty. That differs from an unknown id, where the whole answer is null.
  testkit::writer_exec(store(), "DELETE FROM messages WHERE chain_id = 'c-o2'; DELETE FROM chains WHERE id = 'c-o2'");
  const Json forgotten = c_.ok("ledger_evidence", R"({"id":"o2"})");
  EXPECT_TRUE(forgotten["chain"].is_null());
  EXPECT_EQ(forgotten["messages"], Json::array());
}

TEST_F(LedgerCommandsTest, TheGuardWindowIsOneTo365DaysAndAgeingTakesOneAccount) {
  const auto extraction = [&](std::string model, std::chrono::hours age) {
    // Ages are taken from the fixture's clock, so the window edges do not shift with the day the
    // test runs.
    exec("INSERT INTO extractions (account, chain_id, accepted, model, at) VALUES ('acct', 'c', 1, ?1, ?2)", model,
         text::iso_millis(clock_.now() - age));
  };
  extraction("m-12h", std::chrono::hours(12));
  extraction("m-13d", std::chrono::hours(24 * 13));
  extraction("m-15d", std::chrono::hours(24 * 15));
  extraction("m-400d", std::chrono::hours(24 * 400));
  // Each extraction has a model of its own, so the number of rows equals the number of extractions
  // inside the window.
  const auto models = [&](std::string_view args) { return c_.ok("ledger_guard_window", args).size(); };
  // Zero and negative day counts are raised to 1, which takes in only the 12-hour row. With no
  // count given, the 13-day row is in and the 15-day row is out. 1000 is lowered to 365, so the
  // 400-day row stays out and three remain.
  EXPECT_EQ(models(R"({"account":"acct","days":0})"), 1u);
  EXPECT_EQ(models(R"({"account":"acct","days":-5})"), 1u);
  EXPECT_EQ(models(R"({"account":"acct"})"), 2u);
  EXPECT_EQ(models(R"({"account":"acct","days":1000})"), 3u);
  EXPECT_TRUE(c_.err("ledger_guard_window", R"({"account":"acct","days":1.5})").starts_with("invalid args `days`"));

  obligation("o1");
  const Json aged = c_.ok("ledger_age", R"({"account":"acct","silentDays":21})");
  EXPECT_EQ(aged.size(), 20u) << aged.dump();
  // Unlike the guard window's `days`, a negative count is refused here, not clamped.
  EXPECT_EQ(c_.err("ledger_age", R"({"account":"acct","silentDays":-1})"), "silent days out of range: -1");
}

TEST_F(LedgerCommandsTest, FilingKindsAndChoices) {
  // As with the verdicts, the failed index shows that both words are checked before the store is
  // touched, and that capitals matter.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("no disk")))));
  EXPECT_EQ(closed.err("set_filing_choice", R"({"kind":"Security","choice":"hide"})"),
            "not a kind this build knows: Security");
  EXPECT_EQ(closed.err("set_filing_choice", R"({"kind":"security","choice":"Hide"})"),
            "not a choice this build knows: Hide");
  // "add" is a known choice, but this kind offers only "suggest" and "hide", so it is refused on
  // other grounds than an unknown word.
  EXPECT_EQ(c_.err("set_filing_choice", R"({"kind":"theirs","choice":"add"})"),
            "That choice is not offered for this kind of ask.");
  EXPECT_TRUE(c_.ok("set_filing_choice", R"({"kind":"security","choice":"add"})").is_null());
  const Json kinds = c_.ok("filing_kinds", R"({"account":"acct"})");
  ASSERT_EQ(kinds["kinds"].size(), 7u);
  // Kinds are looked up by position, so their order is part of what is tested. Slot 4 shows the
  // choice saved above.
  EXPECT_EQ(kinds["kinds"][0]["kind"], "correspondent");
  EXPECT_EQ(kinds["kinds"][4]["choice"], "add");
  EXPECT_EQ(kinds["kinds"][6]["kind"], "theirs");
  EXPECT_EQ(kinds["kinds"][6]["offers"], Json::parse(R"(["suggest","hide"])"));
}

TEST_F(LedgerCommandsTest, UndoTakesBackOnlyTheAssistantsOwnFilings) {
  // One obligation for each outcome of undo, named after its case.
  for (std::string_view id : {"link", "done", "same", "stale", "moved", "mine"}) obligation(id);
  // No cloud task is made for this one: undoing a link must work from the local rows alone.
  filed("t-link", "link", "ovel_link", std::nullopt);
  filed("t-done", "done", "ovel", cloud_task("t-done"));
  // Closes the task after it was filed, passing the filed version as the one expected, so that
  // undo later finds it done.
  ASSERT_TRUE(cloud::patch_task(auth_, "t-done", cloud::TaskPatch{.status = "done"},
                                text("SELECT filed_version FROM task_filings WHERE task_id = 't-done'")));
  filed("t-same", "same", "ovel", cloud_task("t-same"));
  filed("t-stale", "stale", "ovel", cloud_task("t-stale"));
  // The filed version does not match the one the cloud gives the task created next, which stands
  // for a task edited since it was filed.
  filed("t-moved", "moved", "ovel", "an older version");
  cloud_task("t-moved");
  filed("t-mine", "mine", "person", std::nullopt);
  const std::string changed =
      "You have changed this task since Ovel added it, so it is yours now and Ovel will not remove it.";

  // Signed out, the link is still undone and no task is fetched, so this path does not need the
  // cloud.
  sign_out();
  EXPECT_EQ(c_.ok("undo_ovel_filing", R"({"taskId":"t-link"})"), "unlinked");
  EXPECT_TRUE(task_requests("GET").empty());
  sign_in();
  EXPECT_EQ(c_.err("undo_ovel_filing", R"({"taskId":"t-never"})"),
            "Ovel did not add this task, so there is nothing of Ovel's to undo.");
  EXPECT_EQ(c_.err("undo_ovel_filing", R"({"taskId":"t-mine"})"), "You added this task yourself, so Ovel will not remove it.");
  EXPECT_EQ(c_.ok("undo_ovel_filing", R"({"taskId":"t-done"})"), "already_closed");
  // Even when the task is already closed, the obligation loses its link.
  EXPECT_EQ(text("SELECT coalesce(promoted_task_id, '-') FROM obligations WHERE id = 'done'"), "-");

  // Closing t-done has already sent a PATCH, so the later checks count from here.
  const std::size_t patches = task_requests("PATCH").size();
  EXPECT_EQ(c_.ok("undo_ovel_filing", R"({"taskId":"t-same"})"), "removed");
  const auto sent = task_requests("PATCH");
  ASSERT_EQ(sent.size(), patches + 1);
  EXPECT_EQ(sent.back().body, R"({"status":"dismissed"})");
  // The filed version travels as a precondition, so the cloud can refuse the dismissal if the task
  // has changed meanwhile.
  EXPECT_EQ(sent.back().header("If-Match"), text("SELECT filed_version FROM task_filings WHERE task_id = 't-same'"));

  // Here the versions agree when the task is read, and the change only surfaces as a 409 on the
  // PATCH. For t-moved the mismatch is noticed earlier and no PATCH goes out. Both end in the same
  // sentence.
  cloud_.api().reply("PATCH", "/v1/tasks/t-stale", {.status = 409, .body = R"({"error":"changed"})"});
  EXPECT_EQ(c_.err("undo_ovel_filing", R"({"taskId":"t-stale"})"), changed);
  EXPECT_EQ(c_.err("undo_ovel_filing", R"({"taskId":"t-moved"})"), changed);
  EXPECT_EQ(task_requests("PATCH").size(), patches + 2);  // none for the moved one
  // The earlier undo is remembered, so the answer differs from the one for a task that was never
  // filed.
  EXPECT_EQ(c_.err("undo_ovel_filing", R"({"taskId":"t-same"})"), "Already undone.");
}

TEST_F(LedgerCommandsTest, OneObligationToTheTaskListByHand) {
  ASSERT_TRUE(store::sync_set(store(), "owner.emails", "me@founder.example"));
  obligation("o1", "me", "2026-03-14T17:00:00.000Z");
  obligation("o2");
  // The failed attempt must leave no link behind, or the retry after signing in would be refused
  // as already on the list.
  sign_out();
  const std::string signed_out = c_.err("obligation_to_task", R"({"id":"o1"})");
  EXPECT_FALSE(signed_out.empty());
  EXPECT_EQ(text("SELECT coalesce(promoted_task_id, '-') FROM obligations WHERE id = 'o1'"), "-");
  sign_in();

  const Json id = c_.ok("obligation_to_task", R"({"id":"o1"})");
  ASSERT_TRUE(id.is_string());
  const auto posts = task_requests("POST");
  ASSERT_EQ(posts.size(), 1u);
  const Json body = Json::parse(posts[0].body);
  // Only the day of the due time 2026-03-14T17:00:00.000Z is sent.
  EXPECT_EQ(body["due_date"], "2026-03-14");
  // Built from the action text "reply to this email with the signed contract", with "this email"
  // replaced by the name Ann.
  EXPECT_EQ(body["title"], "Reply to Ann with the signed contract");
  // Fields without a value are left out of the request, not sent as null.
  EXPECT_FALSE(body.contains("description"));
  EXPECT_FALSE(body.contains("priority"));
  EXPECT_EQ(text("SELECT promoted_task_id FROM obligations WHERE id = 'o1'"), id.get<std::string>());
  EXPECT_EQ(c_.ok("ledger_evidence", R"({"id":"o1"})")["entry"]["promotedBy"], "person");
  EXPECT_EQ(text("SELECT n FROM facts WHERE event = 'promoted'"), "1");
  EXPECT_EQ(c_.err("obligation_to_task", R"({"id":"o1"})"),
            fmt::format("already on your task list \u2014 task {}", id.get<std::string>()));
  EXPECT_EQ(c_.err("obligation_to_task", R"({"id":"nope"})"), "that obligation is no longer in the ledger");

  // A double click: the second call waits for the first, then finds the task.
  cloud_.api().route("POST", "/v1/tasks", [](const httplib::Request& req, httplib::Response& res) {
    // Holds the first request open long enough for the second call to arrive while it is still
    // under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Json sent = Json::parse(req.body);
    res.status = 201;
    // The task's id is echoed from the request, because the caller chooses it. Doubled braces are
    // fmt's escape for literal ones.
    res.set_content(fmt::format(R"({{"task":{{"id":"{}","title":"x","description":null,"status":"todo","priority":0,
        "due_date":null,"scheduled_for":null,"assignee":{{"kind":"me"}},"source":"desktop",
        "created_at":"2026-03-01T09:00:00.000Z","updated_at":"2026-03-01T09:00:00.000Z"}}}})",
                                sent["id"].get<std::string>()),
                    "application/json");
  });
  // `send` does not wait, so both calls are outstanding before either answer is read.
  const int first = c_.send("obligation_to_task", R"({"id":"o2"})");
  const int second = c_.send("obligation_to_task", R"({"id":"o2"})");
  const Json a = c_.answer(first), b = c_.answer(second);
  // Either call may win, so the test checks only that exactly one does.
  const int made = (a.contains("ok") ? 1 : 0) + (b.contains("ok") ? 1 : 0);
  EXPECT_EQ(made, 1) << a.dump() << " " << b.dump();
  // One POST for o1 and one for o2. The repeat on o1, the unknown id and the losing click sent
  // none.
  EXPECT_EQ(task_requests("POST").size(), 2u);
}

class TriageCommandTest : public LedgerCommandsTest {
 protected:
  void SetUp() override {
    LedgerCommandsTest::SetUp();
    // Points the local model client at the fake server's port before a command runs.
    env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port()));
  }
  // Waits up to ten seconds for local model work to finish while the fake server, a member of this
  // fixture, still exists.
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }

  // Runs index_triage with a channel; the answer, and the kinds of the events
  // that came before it.
  struct Ran {
    Json answer;
    std::vector<std::string> events;
    std::string err;
  };
  // `extra` is spliced in after the `onEvent` field, so it must start with a comma: on channel 1,
  // `,"limit":0` gives {"onEvent":{"channel":1},"limit":0}.
  Ran triage(std::string_view extra = "") {
    ::testing::internal::CaptureStderr();
    // A new channel for each run keeps events of an earlier run out of this one's list.
    const int channel = ++channels_;
    const int id = c_.send("index_triage", fmt::format(R"({{"onEvent":{{"channel":{}}}{}}})", channel, extra));
    // The answer is awaited before the capture ends, so what the pass wrote to stderr up to then
    // is included.
    Ran r{.answer = c_.answer(id)};
    r.err = ::testing::internal::GetCapturedStderr();
    for (const Json& m : c_.posted()) {
      // Messages come oldest first, so stopping at the answer leaves out any event posted after
      // it. A "done" that came late would be missing from the list and fail the test.
      if (m.contains("id") && m["id"] == id) break;
      if (m.contains("channel") && m["channel"] == channel) r.events.push_back(m["message"]["kind"]);
    }
    return r;
  }

  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = "[]"}};
  int channels_ = 0;
};

TEST_F(TriageCommandTest, RefreshesTheOwnerFromTheCloudThenReadsWithTheLocalModel) {
  obligation("o1");  // owed by an address the cloud account does not list: the ball is re-derived
  // The requested model is not installed, and the pass uses the one the fake server has. A limit
  // of 0 considers no mail, but the start and end events are still sent.
  const Ran r = triage(R"(,"limit":0,"modelName":"not-installed")");
  ASSERT_TRUE(r.answer.contains("ok")) << r.answer.dump() << r.err;
  EXPECT_EQ(r.answer["ok"]["model"], "gemma3:4b");
  EXPECT_EQ(r.answer["ok"]["considered"], 0);
  EXPECT_EQ(r.events, (std::vector<std::string>{"started", "done"}));
  EXPECT_EQ(text("SELECT value FROM sync_state WHERE key = 'account.id'"), "org-1");
  EXPECT_EQ(text("SELECT value FROM sync_state WHERE key = 'owner.emails'"), "fran@example.com,fran@founders.example");
  EXPECT_NE(r.err.find("re-derived whose move for 1 obligation(s)\n"), std::string::npos) << r.err;
}

TEST_F(TriageCommandTest, WithoutTheCloudTheStoredAddressesServe) {
  // In local-only mode nothing may be asked of the cloud, and no address is stored yet, so the
  // pass has no owner to work with and must fail.
  env_.set("OVEL_LOCAL_ONLY", "1");
  Ran r = triage(R"(,"limit":0)");
  EXPECT_EQ(r.answer["err"], "Ovel does not know your own email address yet. Connect a mailbox, or sign in.");
  EXPECT_TRUE(cloud_.requests_to(cloud_.api_host()).empty());

  env_.unset("OVEL_LOCAL_ONLY");
  // Now an address is stored but the cloud answers 401. The failed refresh is only reported on
  // stderr: the pass completes, and the stored address is not overwritten.
  ASSERT_TRUE(store::sync_set(store(), "owner.emails", "me@founder.example"));
  cloud_.api().reply("GET", "/v1/me", {.status = 401, .body = R"({"error":"signed out"})"});
  r = triage(R"(,"limit":0)");
  EXPECT_TRUE(r.answer.contains("ok")) << r.answer.dump();
  EXPECT_NE(r.err.find("could not refresh the owner set from Ovel: "), std::string::npos) << r.err;
  EXPECT_EQ(text("SELECT value FROM sync_state WHERE key = 'owner.emails'"), "me@founder.example");
  EXPECT_EQ(r.events, (std::vector<std::string>{"started", "done"}));
}

}  // namespace
}  // namespace ovel::commands
