// The mail pass keeps to its time-out by itself: against the hostile IMAP
// server of the test kit, with the pass's limits scaled down (twenty
// minutes last twelve seconds here, a step one second), a pass whose texts
// stall or trickle still ends on its own with what it learned written (the
// failures counted, the cursor moved, the chains rebuilt), and one mailbox
// whose text would take all the time leaves the next mailbox and the
// hosted mailbox their share.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "harness.h"
#include "ingest/body_tries.h"
#include "ingest/imap/source.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "scheduler/frame.h"
#include "scheduler/mail.h"
#include "store/mail/accounts.h"
#include "store/mail/skipped.h"
#include "store/sqlite.h"
#include "support/hostile_imap.h"
#include "support/test_ca.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::bare_seams;
using testing::Harness;

// A message of `uid` in INBOX, newer with a higher UID.
testkit::HostileMessage note(std::uint32_t uid) {
  return {.uid = uid,
          .subject = fmt::format("note {}", uid),
          .internal_date = fmt::format("02-Feb-2026 {:02}:{:02}:00 +0000", 8 + uid / 60, uid % 60),
          .text = fmt::format("Text {}.", uid)};
}

class MailTime : public ::testing::Test {
 protected:
  MailTime() { ::setenv("OVEL_LOCAL_ONLY", "1", 1); }
  ~MailTime() override { ::unsetenv("OVEL_LOCAL_ONLY"); }

  // An IMAP account read from `server`.
  void account(const std::string& id, testkit::HostileImapServer& server) {
    const std::string ref = "mail." + id;
    store::MailAccount a{.id = id,
                         .provider = "imap",
                         .address = "ann@x.org",
                         .auth_ref = ref,
                         .created_at = fmt::format("2026-01-01T00:00:{:02}.000Z", ++accounts_),
                         .imap_server = ingest::ImapServer{"localhost", static_cast<std::uint16_t>(server.port()), "ann"}
                                            .to_json_text()};
    ASSERT_TRUE(store::add_mail_account(h_.store(), a));
    ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, ref, "pw"));
  }

  Seams seams() {
    Seams s = bare_seams();
    s.bodies[index_of(Pass::mail)] = mail;
    // Twenty minutes last twelve seconds.
    s.limits.timeout_second = 10ms;
    s.imap_source = [this](const store::MailAccount& a, std::string password,
                           ingest::ImapServer server) -> std::unique_ptr<ingest::MailSource> {
      ingest::ImapTestSeams t;
      t.anchors = *ingest::imap::TrustAnchors::from_pem(ca_.ca_pem());
      t.step_limit = 1s;
      return std::make_unique<ingest::ImapSource>(a.id, a.address, std::move(password), std::move(server),
                                                  std::move(t));
    };
    s.session = [this] { return session_; };
    s.hosted_read = [this](app::Application&, store::Store&, telemetry::Run&, ingest::Until until,
                           std::stop_token) -> Result<ingest::SyncReport> {
      hosted_until_ = until;
      hosted_began_ = std::chrono::steady_clock::now();
      return ingest::SyncReport{};
    };
    return s;
  }

  std::string text(const std::string& query) {
    auto c = store::Conn::open((h_.dir() / "index.sqlite3").string());
    EXPECT_TRUE(c);
    auto v = c->scalar<std::string>(query);
    EXPECT_TRUE(v) << v.error();
    return v && *v ? **v : "<none>";
  }
  std::map<std::string, std::uint32_t> tries(const std::string& account) {
    std::map<std::string, std::uint32_t> out;
    auto f = store::failed_bodies(h_.store(), account);
    EXPECT_TRUE(f) << f.error();
    if (f)
      for (const auto& [id, failure] : *f) out[id] = failure.tries;
    return out;
  }

  keychain::ScopedBackend keychain_{std::make_shared<platform::MemorySecretBackend>()};
  Harness h_;
  testkit::TestCa ca_;
  int accounts_ = 0;
  SessionRead session_ = SessionRead::none;
  ingest::Until hosted_until_;
  std::optional<std::chrono::steady_clock::time_point> hosted_began_;
};

// Nineteen stalled texts at the head of the queue take longer than the
// whole pass: the body loop ends by itself inside the pass's time, the
// stalls it met are counted against their messages, an older text comes,
// and the flags, chains and cursor are written.
TEST_F(MailTime, StalledTextsAtTheHeadLeaveThePassItsEnd) {
  testkit::HostileImapServer server(ca_);
  for (std::uint32_t uid = 1; uid <= 22; ++uid) {
    testkit::HostileMessage m = note(uid);
    m.body_stalls = uid > 3;
    server.add("INBOX", m);
  }
  account("a", server);
  ScopedSeams s(seams());

  const PassOutcome out = perform(h_.app(), Pass::mail);
  EXPECT_FALSE(out.said.starts_with("it was still running")) << out.said;
  EXPECT_NE(text("SELECT cursor_json FROM mail_accounts WHERE id = 'a'"), "<none>") << "the cursor moved";
  EXPECT_NE(text("SELECT chain_id FROM messages WHERE id = 'imap:a:INBOX:1:22'"), "<none>") << "chains were rebuilt";
  EXPECT_GE(tries("a").size(), ingest::kBodyFailuresInARow) << "the stalls were counted as they came";
  for (const auto& [id, n] : tries("a")) EXPECT_EQ(n, 1u) << id;
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'imap:a:INBOX:1:1'"), "Text 1.");
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'imap:a:INBOX:1:4'"), "<none>");
}

// A text that trickles in for longer than the pass could wait takes its
// mailbox's share and no more: the next mailbox is read whole and the
// hosted mailbox gets its read, with time still left; the text that would
// not end is counted against its message, so that it waits behind the
// others next time.
TEST_F(MailTime, OneMailboxCannotStarveTheOthers) {
  session_ = SessionRead::stored;
  ::unsetenv("OVEL_LOCAL_ONLY");
  testkit::HostileImapServer slow(ca_);
  testkit::HostileMessage endless = note(1);
  endless.text_bytes = std::size_t{64} << 20;
  endless.body_rate = 20'000;
  slow.add("INBOX", endless);
  testkit::HostileImapServer quick(ca_);
  for (std::uint32_t uid = 1; uid <= 3; ++uid) quick.add("INBOX", note(uid));
  account("a", slow);
  account("b", quick);
  ScopedSeams s(seams());

  const PassOutcome out = perform(h_.app(), Pass::mail);
  EXPECT_FALSE(out.said.starts_with("it was still running")) << out.said;
  EXPECT_EQ(text("SELECT COUNT(*) FROM messages WHERE account = 'b' AND body IS NOT NULL"), "3");
  EXPECT_NE(text("SELECT cursor_json FROM mail_accounts WHERE id = 'a'"), "<none>");
  EXPECT_EQ(tries("a"), (std::map<std::string, std::uint32_t>{{"imap:a:INBOX:1:1", 1}}));
  ASSERT_TRUE(hosted_began_) << "the hosted mailbox was read";
  ASSERT_TRUE(hosted_until_);
  EXPECT_GT(*hosted_until_, *hosted_began_) << "with time of its own";
}

}  // namespace
}  // namespace ovel::scheduler
