// The hosted pass (its run, the two keys, the export after it) and the
// catch-up at launch over the managed index and sign-in state.
#include "sync/pass.h"

#include <algorithm>

#include "../app/recording_outbox.h"
#include "app/auth_state.h"
#include "app/command_table.h"
#include "fixture.h"
#include "store/assistant/facts.h"
#include "store/keys.h"
#include "store/index.h"
#include "sync/sentences.h"
#include "telemetry/run.h"

namespace ovel::sync {
namespace {

using namespace std::chrono_literals;
using testing::HostedTest;

class Pass : public HostedTest {
 public:
  // Starts from the program's own settings and swaps in the loopback collector. The empty token is
  // what the first test relies on when it expects no Authorization header.
  Settings settings() {
    Settings s = program_settings();
    s.collector = collector_.base_url();
    s.token = "";
    s.keychain_wait = 2s;
    return s;
  }
  // Picks out the facts that close a run: those with no parent and with a duration. The store's
  // order is kept, newest first, so closings()[0] is the latest run.
  std::vector<store::RecordedFact> closings() {
    auto f = store::facts(store(), 2000);
    EXPECT_TRUE(f) << f.error();
    std::vector<store::RecordedFact> out;
    for (const auto& fact : *f)
      if (!fact.parent_id && fact.ms) out.push_back(fact);
    return out;
  }
  // ASSERT_TRUE returns only from this helper, so a caller carries on after a failure here.
  void forget_session() { ASSERT_TRUE(keychain::erase(auth::kTokenService, auth::kTokenAccount)); }
};

TEST_F(Pass, ASuccessClosesItsRunAsSyncedAndClearsTheTrouble) {
  // An earlier trouble is planted so that the empty text expected below can only come from the
  // pass clearing it.
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastTrouble, "earlier trouble"));
  auto report = pass({}, auth_, store(), true, settings());
  ASSERT_TRUE(report) << report.error();
  auto closed = closings();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].event, "synced");
  EXPECT_EQ(closed[0].name, "full");
  // The catch-up test at the end expects the same 2 as `inserted` from a fake mailbox nobody has
  // changed.
  EXPECT_EQ(closed[0].n, 2);
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), "");
  EXPECT_EQ(get(store::key::kEmailsLastAttemptAt), "2026-03-01T09:00:00.000Z");
  // The export ran after the read, without an Authorization header.
  ASSERT_EQ(collector_.request_count(), 1u);
  EXPECT_EQ(collector_.requests()[0].header("Authorization"), "");
}

// Each case must leave one more closing fact, carrying the failure's class as its name and no
// count, while the sentence returned to the caller is also the one kept in the store.
TEST_F(Pass, AFailureClosesItsRunAsCommandFailedByClassAndKeepsTheSentence) {
  struct Case {
    const char* what;
    std::function<void(Pass&)> arrange;
    const char* cls;
  };
  const Case cases[] = {
      {"a scope refused", [](Pass& t) {
         t.cloud_.api().reply("GET", "/v1/me", {.status = 403, .body = R"({"error":"insufficient scope"})",
                                                .content_type = "application/json"});
       }, "missing_scope"},
      {"no session", [](Pass& t) { t.forget_session(); }, "not_signed_in"},
  };
  // The cases run on one fixture with nothing undone between them, so the closings are compared
  // with the number before: 0 to 1, then 1 to 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    const auto before = closings().size();
    auto report = pass({}, auth_, store(), false, settings());
    ASSERT_FALSE(report);
    auto closed = closings();
    ASSERT_EQ(closed.size(), before + 1);
    EXPECT_EQ(closed[0].event, "command_failed");  // newest first
    EXPECT_EQ(closed[0].name, c.cls);
    EXPECT_EQ(closed[0].n, std::nullopt);
    EXPECT_EQ(get(store::key::kEmailsLastTrouble), report.error());
  }
  // Both failures were followed by an export.
  EXPECT_EQ(collector_.request_count(), 2u);
}

// Local-only reads no hosted mailbox, even with a session left in the
// keychain: the pass answers why at once and keeps nothing of an attempt.
TEST_F(Pass, LocalOnlyTriesNothingAndKeepsNothing) {
  // SetUp() cleared this variable, so it is set here in the test body; the guard restores it
  // afterwards.
  env_.set("OVEL_LOCAL_ONLY", "1");
  auto report = pass({}, auth_, store(), false, settings());
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), sentence::kLocalOnly);
  EXPECT_TRUE(listings().empty());
  EXPECT_TRUE(closings().empty());
  // nullopt means the key was never written, unlike the empty text a successful pass leaves.
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), std::nullopt);
  EXPECT_EQ(get(store::key::kEmailsLastAttemptAt), std::nullopt);
  EXPECT_EQ(collector_.request_count(), 0u);
}

// Facts are recorded well beyond one batch: 1200 less 500 leaves 700. The bound is "at least"
// because the pass records facts of its own as well.
TEST_F(Pass, TheExportSendsTheOldestFiveHundredFacts) {
  for (int i = 0; i < 1200; ++i)
    ASSERT_TRUE(store::record_fact(store(), {.event = "launched"}));
  ASSERT_TRUE(pass({}, auth_, store(), false, settings()));
  auto left = store::unexported_facts(store(), 5000);
  ASSERT_TRUE(left);
  // The batch holds the 500 oldest; the pass's own facts wait with the rest.
  EXPECT_GE(left->size(), 700u);
  // In a new index the planted facts come first, so once the 500 oldest are sent the first one
  // left must be numbered above 500.
  EXPECT_GT(left->front().first, 500);
}

// The catch-up over an application holding the fixture's store.
class CatchUp : public HostedTest {
 public:
  // The sign-in state can be handed to the application at once, but the index has to wait for
  // SetUp(), since the fixture opens the database there.
  CatchUp() {
    app_.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>(
                                                      auth::AuthState::Options{.keychain_wait = 2s}));
  }
  void SetUp() override {
    HostedTest::SetUp();
    // This is a second opening of the file that store() already has open. The catch-up works
    // through this one, while the tests plant and read values through store().
    index_ = std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"));
    ASSERT_TRUE(index_->is_open());
    app_.state().manage(app::Injected::Index, index_);
  }
  // No collector address is given, as these tests look at the window's events and the stored keys
  // rather than at exports.
  Settings settings() {
    Settings s = program_settings();
    s.collector = "";
    s.keychain_wait = 300ms;
    return s;
  }
  // Collects the payloads of the synced events alone, in outbox order. They pile up over a test,
  // so a second launch is judged by the last one.
  std::vector<text::Json> synced_events() {
    std::vector<text::Json> out;
    for (const auto& m : outbox_->messages())
      if (m.contains("event") && m["event"] == kIndexSyncedEvent) out.push_back(m["payload"]);
    return out;
  }
  std::int64_t launched() {
    auto f = store::facts(store(), 100);
    return std::ranges::count_if(*f, [](const auto& fact) { return fact.event == "launched"; });
  }

  // Declared before app_, whose initialiser uses it; members are built in declaration order.
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, {}};
  std::shared_ptr<store::Index> index_;
};

// Uses an application of its own, whose index wraps a failed open. The whole request list must be
// empty, not just the API's part, so the catch-up may not contact the fake at all.
TEST_F(CatchUp, AnIndexThatIsNotOpenIsLeftAlone) {
  app::Application shut{outbox_, {}};
  shut.state().manage(app::Injected::Index, std::make_shared<store::Index>(
                                                Result<store::Store>(fail(std::string("cannot open")))));
  catch_up_at_launch(shut, settings());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_TRUE(outbox_->messages().empty());
}

// In both cases no pass starts, yet the launch is still counted, the attempt and its reason are
// kept, and the sync flag is free again. The window hears nothing.
TEST_F(CatchUp, WhenItCannotRunAPassItKeepsWhy) {
  struct Case {
    const char* what;
    std::function<void(CatchUp&)> arrange;
    std::string_view trouble;
  };
  // The order matters: the first case erases the tokens for good. The second still expects the
  // keychain sentence, because its read hangs before it could find them gone.
  const Case cases[] = {
      {"no session", [](CatchUp&) { ASSERT_TRUE(keychain::erase(auth::kTokenService, auth::kTokenAccount)); },
       sentence::kNoSession},
      {"keychain hangs",
       [](CatchUp& t) { t.secrets_->hang(platform::MemorySecretBackend::Op::read, std::string(auth::kTokenService),
                                         std::string(auth::kTokenAccount)); },
       sentence::kKeychainLocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(*this);
    const auto before = launched();
    catch_up_at_launch(app_, settings());
    EXPECT_EQ(get(store::key::kEmailsLastTrouble), c.trouble);
    EXPECT_EQ(get(store::key::kEmailsLastAttemptAt), "2026-03-01T09:00:00.000Z");
    EXPECT_EQ(launched(), before + 1);
    EXPECT_FALSE(index_->sync_running());
    EXPECT_TRUE(synced_events().empty());
    EXPECT_TRUE(listings().empty());
    // Ends the hang set up by the second case, so that no read is left waiting when the fixture is
    // taken down.
    secrets_->release();
  }
}

// Local-only reads no hosted mailbox, so it keeps no attempt either: what an
// earlier launch kept of one goes, and the direct mailboxes speak for the
// founder's mail.
TEST_F(CatchUp, LocalOnlyReadsNothingAndLeavesNoHostedAttempt) {
  // Both keys are planted first, so the nullopt expected below shows they were removed and not
  // merely blanked. The launch itself is still recorded.
  env_.set("OVEL_LOCAL_ONLY", "1");
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastAttemptAt, "2026-02-28T09:00:00.000Z"));
  ASSERT_TRUE(store::sync_set(store(), store::key::kEmailsLastTrouble, std::string(sentence::kNoSession)));
  catch_up_at_launch(app_, settings());
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), std::nullopt);
  EXPECT_EQ(get(store::key::kEmailsLastAttemptAt), std::nullopt);
  EXPECT_EQ(launched(), 1);
  EXPECT_FALSE(index_->sync_running());
  EXPECT_TRUE(synced_events().empty());
  EXPECT_TRUE(listings().empty());
}

TEST_F(CatchUp, AHeldSyncIsLeftToItsHolder) {
  // The claim is kept in `held` until the test ends. The flag must still be up after the catch-up,
  // which shows that a launch turned away does not release a claim it never got.
  auto held = index_->claim_sync();
  ASSERT_TRUE(held);
  catch_up_at_launch(app_, settings());
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), "a sync was already running");
  EXPECT_TRUE(index_->sync_running());
  EXPECT_TRUE(synced_events().empty());
}

// Two launches share one application: the first succeeds, the second is refused for lack of a
// scope. Both must send the window an event and leave the flag free, or the next sync would be
// turned away as already running.
TEST_F(CatchUp, APassTellsTheWindowAndFreesTheFlag) {
  catch_up_at_launch(app_, settings());
  EXPECT_EQ(synced_events(), (std::vector<text::Json>{{{"ok", true}, {"inserted", 2}}}));
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), "");
  EXPECT_FALSE(index_->sync_running());
  EXPECT_EQ(launched(), 1);

  text::Json account = testkit::FakeCloud::default_account();
  // An account without scopes keeps its session, so this launch gets far enough to fail in the
  // pass and report it, unlike the cases that have no session.
  account["scopes"] = text::Json::array();
  cloud_.set_account(account);
  catch_up_at_launch(app_, settings());
  // The sentence is a pattern with a place for the scope's name; the event and the stored trouble
  // must both carry the filled-in text.
  const std::string grant = fmt::format(fmt::runtime(sentence::kGrant), kReadScope);
  EXPECT_EQ(synced_events().back(), (text::Json{{"ok", false}, {"error", grant}}));
  EXPECT_EQ(get(store::key::kEmailsLastTrouble), grant);
  EXPECT_FALSE(index_->sync_running());
}

}  // namespace
}  // namespace ovel::sync
