// Reading mail now: the hosted mailbox through index_sync against the fake
// cloud, the connected mailboxes through mail_sync_local over scripted
// sources and the stand-in for Microsoft, and the one sync flag both take.
#include <future>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ingest/oauth_ms/endpoints.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "mailboxes_harness.h"
#include "rt/task.h"
#include "scheduler/frame.h"
#include "scheduler/seams.h"
#include "store/assistant/facts.h"
#include "store/keys.h"
#include "store/mail/upsert.h"
#include "support/fake_cloud.h"
#include "support/signed_in_cloud.h"
#include "support/fake_graph.h"
#include "support/mail/scripted_source.h"
#include "sync/sentences.h"

namespace ovel::commands {
namespace {

using testing::failed_index;
using testing::Json;
using testing::MailboxCommands;
using testkit::ScriptedSource;
using testkit::Through;
using namespace std::chrono_literals;

// Runs the two mail sync commands through a command harness and checks their answers, their
// channel events, the settings they leave and the sync flag they share. The LocalSync fixture
// swaps the IMAP source for scripted ones looked up by account id, so a test adds accounts,
// scripts their listings and then sends the command. The hosted mailbox is read from a fake cloud,
// and the Graph account from a fake server that also renews tokens. Where two syncs must meet, one
// is sent without waiting for its answer and the other is started meanwhile.
store::NewMessage message(std::string account, std::string id) {
  return store::NewMessage{.id = std::move(id),
                           .account = std::move(account),
                           .thread_id = "t",
                           .subject = "Hello",
                           .from_email = "bo@partner.example",
                           .received_at = *store::ReceivedAt::parse("2026-03-01T08:00:00Z")};
}

class LocalSync : public ::testing::Test {
 protected:
  // The seams are installed before the harness is built, so that whatever the harness sets up
  // already finds the scripted sources and the recording hook.
  LocalSync() {
    scheduler::Seams s = scheduler::default_seams();
    // The source is looked up by account id at the moment the sync asks for it, so a test can
    // script it after the fixture is built. An account that scripted nothing gets a new, empty
    // entry from the map.
    s.imap_source = [this](const store::MailAccount& a, std::string,
                           ingest::ImapServer) -> std::unique_ptr<ingest::MailSource> {
      return std::make_unique<Through>(sources_[a.id]);
    };
    // Records the account it was asked for and reports success, so a test can check both that the
    // hook ran and with which account.
    s.ensure_chief_of_staff = [this](store::Store&, std::string_view account) -> Status {
      seeded_.emplace_back(account);
      return {};
    };
    seams_.emplace(std::move(s));
    m_.emplace(no_reach());
  }

  // Opening a browser fails here, so a sync that tried to start a sign-in could not reach the
  // desktop.
  static mailboxes::Reach no_reach() {
    mailboxes::Reach r;
    r.open_uri = [](std::string_view) -> Status { return fail(std::string("no browser")); };
    return r;
  }
  // Passing no secret saves the account row but no keychain entry, which is what makes a sync
  // report the credentials step. The counter gives each account a later creation second, so the
  // first one added gets 00:00:01 and the second 00:00:02.
  void account(std::string id, std::optional<std::string> secret) {
    store::MailAccount a{.id = id, .provider = "imap", .address = id + "@x.test", .auth_ref = "mail." + id,
                         .created_at = fmt::format("2026-01-01T00:00:{:02}.000Z", ++accounts_)};
    ASSERT_TRUE(store::add_mail_account(m_->store(), a));
    if (secret) {
      ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, a.auth_ref, *secret));
    }
  }
  // Collects the names of the sync_failed facts among at most 100 facts. The name is optional, so
  // a failure logged without a step shows up as an empty entry and still counts.
  std::vector<std::optional<std::string>> failed_steps() {
    auto all = store::facts(m_->store(), 100);
    EXPECT_TRUE(all);
    std::vector<std::optional<std::string>> out;
    for (const auto& f : *all)
      if (f.event == "sync_failed") out.push_back(f.name);
    return out;
  }

  // Declared before the seams and the harness, so it is destroyed after them; the seam's lambda
  // reaches into this map. Adding an entry to a std::map leaves references to the others valid.
  std::map<std::string, ScriptedSource> sources_;
  std::vector<std::string> seeded_;
  std::optional<scheduler::ScopedSeams> seams_;
  // Optional so that the constructor can build it after the seams. Members are destroyed in
  // reverse order, so the harness goes before the seams it runs on.
  std::optional<MailboxCommands> m_;
  int accounts_ = 0;
};

// With no connected account the command answers an empty list and sends no event, yet it still
// records the attempt and calls the chief of staff hook.
TEST_F(LocalSync, WithoutMailboxesTheSweepStillLeavesItsMarks) {
  ASSERT_TRUE(store::sync_set(m_->store(), "account.id", "acct-1"));
  ASSERT_TRUE(store::sync_set(m_->store(), "mailboxes.last_trouble", "an old trouble"));
  ASSERT_TRUE(store::sync_set(m_->store(), "mailboxes.last_recovery", "kept"));
  EXPECT_EQ(m_->ok("mail_sync_local", R"({"onEvent":{"channel":1}})"), Json::array());
  EXPECT_TRUE(m_->setting("mailboxes.last_attempt_at").value_or("").ends_with("Z"));
  // The old trouble is overwritten with an empty string, not removed: an absent setting would not
  // compare equal here.
  EXPECT_EQ(m_->setting("mailboxes.last_trouble"), "");
  EXPECT_EQ(m_->setting("mailboxes.last_recovery"), "kept");
  // The hook ran once, with the id from the account.id setting, although there is no mail account
  // to read.
  EXPECT_EQ(seeded_, (std::vector<std::string>{"acct-1"}));
  EXPECT_TRUE(m_->channel(1).empty());
}

TEST_F(LocalSync, AnAccountWithoutItsCredentialIsToldBeforeTheNextOneIsRead) {
  account("first", std::nullopt);
  account("second", "pw");
  sources_["second"].listing({.messages = {message("second", "s1")}, .cursor = "c1"}).body("s1", {.text = "hello"});

  const Json reports = m_->ok("mail_sync_local", R"({"onEvent":{"channel":5}})");
  // The account without a credential gets no report of its own. It shows up as a trouble event, a
  // logged fact and a setting, while the other account is still read.
  ASSERT_EQ(reports.size(), 1u) << reports.dump();
  EXPECT_EQ(reports[0]["account"], "second");
  EXPECT_EQ(reports[0]["inserted"], 1);

  const std::vector<Json> events = m_->channel(5);
  ASSERT_GE(events.size(), 2u);
  // Comparing the dumped text pins the order of the fields as well as their values.
  EXPECT_EQ(events[0].dump(),
            R"({"kind":"trouble","step":"credentials","message":"no credential saved for this account"})");
  EXPECT_EQ(events[1]["kind"], "page");
  // Starts at 1 because event 0 is the expected trouble; the second account must add none.
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_NE(events[i]["kind"], "trouble") << events[i].dump();
  EXPECT_EQ(events.back()["kind"], "done");
  EXPECT_EQ(failed_steps(), (std::vector<std::optional<std::string>>{"credentials"}));
  // Kept naming the mailbox, of the two, it is about; the live event speaks of the account being read.
  EXPECT_EQ(m_->setting("mailboxes.last_trouble"), "first@x.test: no credential saved for this account");
}

// Holds the first sync inside its source until both commands have been refused, then lets it
// finish and checks that the flag came back.
TEST_F(LocalSync, OneSyncAtATime) {
  account("slow", "pw");
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  bool first_call = true;
  // The second listing is empty, so a later read has something scripted to find but no new
  // message.
  sources_["slow"]
      .listing({.messages = {message("slow", "m1")}, .cursor = "c1"})
      .listing({.messages = {}, .cursor = "c1"})
      .on_call([&](const ScriptedSource::Call& c) {
        // A promise can be set once, and a second set_value would throw. The flag lets later
        // listings pass straight through instead of blocking or setting it again.
        if (c.op != ScriptedSource::Op::list_new || !first_call) return;
        first_call = false;
        entered.set_value();
        released.wait();
      });

  const int running = m_->send("mail_sync_local", R"({"onEvent":{"channel":1}})");
  // Waits until the first sync is inside its source. Without this the next call could start first
  // and take the flag itself.
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(m_->err("mail_sync_local", R"({"onEvent":{"channel":2}})"), "a sync is already running");
  // The hosted sync is refused as well, since both commands take the same flag.
  EXPECT_EQ(m_->err("index_sync", R"({"onEvent":{"channel":3}})"), "a sync is already running");
  EXPECT_TRUE(m_->channel(2).empty());
  // Released after both refusals have been seen; from here the first sync can finish with its one
  // message.
  release.set_value();
  const Json done = m_->answer(running);
  ASSERT_TRUE(done.contains("ok")) << done.dump();
  EXPECT_EQ(done["ok"][0]["inserted"], 1);
  // Given back: the next call runs.
  EXPECT_TRUE(m_->call("mail_sync_local", R"({"onEvent":{"channel":4}})").contains("ok"));
  EXPECT_FALSE(m_->index().sync_running());
}

TEST(SyncCommands, AFailedGuardGivesTheFlagBack) {
  MailboxCommands m(mailboxes::Reach{}, failed_index());
  // The second round is the real check. Had the first failure kept the flag, it would answer that
  // a sync is already running instead of the index error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.err("mail_sync_local", R"({"onEvent":{"channel":1}})"), "cannot open the index: disk");
    EXPECT_EQ(m.err("index_sync", R"({"onEvent":{"channel":2}})"), "cannot open the index: disk");
  }
  EXPECT_FALSE(m.index().sync_running());
}

TEST(SyncCommands, IndexSyncReadsTheHostedMailboxIncrementallyUnlessAskedForAll) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  MailboxCommands m(mailboxes::Reach{});
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  // An ASSERT inside a helper returns from that helper alone, so this wrapper is needed to stop
  // the test when signing in fails.
  ASSERT_NO_FATAL_FAILURE(testkit::sign_in_at(cloud));

  // Leaving out full and sending it as null both mean an incremental read, so neither may write
  // the time of the last full pass.
  for (const char* args : {R"({"onEvent":{"channel":1}})", R"({"full":null,"onEvent":{"channel":2}})"}) {
    SCOPED_TRACE(args);
    const Json report = m.ok("index_sync", args);
    ASSERT_TRUE(report.is_object()) << report.dump();
    EXPECT_TRUE(report.contains("inserted"));
    EXPECT_EQ(m.setting(sync::key::kLastFullPassAt), std::nullopt);
  }
  ASSERT_FALSE(m.channel(2).empty());
  EXPECT_EQ(m.channel(2).back()["kind"], "done");
  EXPECT_TRUE(m.ok("index_sync", R"({"full":true,"onEvent":{"channel":3}})").is_object());
  EXPECT_TRUE(m.setting(sync::key::kLastFullPassAt));

  // The pass's own sentence comes back unchanged.
  ASSERT_NO_FATAL_FAILURE(testkit::sign_out());
  const std::string said = m.err("index_sync", R"({"onEvent":{"channel":4}})");
  EXPECT_EQ(said, "not signed in");
  // The sentence answered to the page is also the one kept in the settings, word for word.
  EXPECT_EQ(m.setting(store::key::kEmailsLastTrouble), said);
  EXPECT_FALSE(m.index().sync_running());
}

// The background mail pass and the command on one Microsoft 365 account at
// once: the account is read by one of them at a time, so the tokens renewed
// by the first are the ones the second reads, and what is kept is live.
TEST(SyncCommands, TheMailPassAndTheCommandNeverReadOneGraphAccountAtOnce) {
  testkit::EnvGuard env;
  env.set("OVEL_LOCAL_ONLY", "1");
  // Twelve messages at two a page make six pages, so one read takes several requests and leaves
  // time for the other reader to arrive.
  testkit::FakeGraph graph({.page_size = 2});
  env.set("OVEL_MS_CLIENT_ID", graph.options().client_id);
  ingest::oauth_ms::ScopedEndpoints here({graph.base_url(), graph.base_url()});
  for (int i = 0; i < 12; ++i)
    graph.add("inbox", {{"id", fmt::format("m{}", i)},
                        {"from", {{"emailAddress", {{"address", "bo@partner.example"}}}}},
                        {"receivedDateTime", fmt::format("2026-02-02T10:{:02}:00Z", i)},
                        {"body", {{"contentType", "text"}, {"content", "hi"}}}});
  scheduler::ScopedSeams seams(scheduler::default_seams());
  MailboxCommands m(mailboxes::Reach{});
  const store::MailAccount ms{.id = "ms1", .provider = "graph", .address = "me@contoso.example",
                              .auth_ref = "mail.ms1", .created_at = "2026-01-01T00:00:00.000Z"};
  ASSERT_TRUE(store::add_mail_account(m.store(), ms));
  auto [access, refresh] = graph.issue_tokens();
  ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, ms.auth_ref,
                              ingest::oauth_ms::tokens_json({access, refresh, "2026-01-01T00:00:00.000Z"})));
  // The saved access token is now refused, so the first reader has to renew before it can list
  // anything.
  graph.expire_access_tokens();

  const int command = m.send("mail_sync_local", R"({"onEvent":{"channel":1}})");
  // The pass starts on its own task while the command is under way. Which of them reads first is
  // not fixed, so the checks below hold for either order.
  auto pass = rt::spawn([&](std::stop_token) { return scheduler::force(m.app(), scheduler::Pass::mail); });
  const Json answered = m.answer(command, 30s);
  ASSERT_TRUE(answered.contains("ok")) << answered.dump();
  ASSERT_EQ(answered["ok"].size(), 1u) << answered.dump();
  (void)pass.wait();

  // One renewal in all: whichever read second found the renewed tokens.
  EXPECT_EQ(graph.token_forms().size(), 1u);
  EXPECT_EQ(m.setting("mailboxes.last_trouble"), "");
  auto kept = ingest::oauth_ms::read_tokens(m.secret(ms.auth_ref).value_or(""));
  ASSERT_TRUE(kept) << kept.error();
  // Renewing with the kept refresh token shows that it is still live. If a reader had saved an
  // outdated pair over the renewed one, this would fail.
  auto renewed = ingest::oauth_ms::refresh(ingest::oauth_ms::token_client(), kept->refresh_token);
  EXPECT_TRUE(renewed) << renewed.error();
}

}  // namespace
}  // namespace ovel::commands
