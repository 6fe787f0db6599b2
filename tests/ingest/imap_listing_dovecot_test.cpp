// An IMAP account read into the index through the mail pass, against dovecot
// on loopback: the backlog worked off over passes, directions, a renumbered
// folder, and passes that find nothing new.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/source.h"
#include "ingest/pass.h"
#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/dovecot.h"
#include "support/temp_home.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAddress = "ann@example.org";

std::string mail(std::string_view from, std::string_view subject) {
  return fmt::format(
      "From: {}\r\nTo: ann@example.org\r\nSubject: {}\r\nMessage-ID: <{}@test.example>\r\n"
      "Date: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\nHello.\r\n",
      from, subject, subject);
}

class ImapPassTest : public ::testing::Test {
 protected:
  explicit ImapPassTest(testkit::Dovecot::Options options = {}) : dovecot_(std::move(options)) {
    auto s = store::Store::open(dir_ / "index.sqlite3");
    if (!s) throw std::runtime_error(s.error());
    store_.emplace(std::move(*s));
    auto c = store::Conn::open((dir_ / "index.sqlite3").string());
    if (!c) throw std::runtime_error(c.error());
    db_.emplace(std::move(*c));
    if (auto e = db_->exec("PRAGMA busy_timeout = 5000"); !e) throw std::runtime_error(e.error());
    store::MailAccount account{.id = "acct",
                               .provider = "imap",
                               .address = std::string(kAddress),
                               .auth_ref = "mail.acct",
                               .created_at = "2026-01-01T00:00:00.000Z"};
    if (auto a = store::add_mail_account(*store_, account); !a) throw std::runtime_error(a.error());
  }

  void deliver(std::string_view folder, int n, std::string_view from = "bob@partner.example") {
    for (int i = 0; i < n; ++i) dovecot_.deliver(folder, mail(from, fmt::format("{}-{}", folder, delivered_++)));
  }

  // One pass over the account as stored, on a fresh source (as the scheduler
  // makes one per pass).
  SyncReport pass() {
    auto accounts = store::list_mail_accounts(*store_);
    if (!accounts || accounts->empty()) throw std::runtime_error("no account");
    ImapTestSeams seams;
    seams.anchors = *imap::TrustAnchors::from_pem(dovecot_.ca().ca_pem());
    seams.step_limit = 20s;
    ImapSource source("acct", std::string(kAddress), dovecot_.password(),
                      ImapServer{"localhost", static_cast<std::uint16_t>(dovecot_.imaps_port()), dovecot_.user()},
                      std::move(seams));
    std::vector<SyncEvent> events;
    auto report =
        ingest::pass(*store_, accounts->front(), source, [&](const SyncEvent& e) { events.push_back(e); }, {});
    if (!report) throw std::runtime_error(report.error());
    return *report;
  }

  std::string cursor() {
    auto v = db_->scalar<std::string>("SELECT cursor_json FROM mail_accounts WHERE id = 'acct'");
    if (!v) throw std::runtime_error(v.error());
    return v->value_or("<none>");
  }
  std::int64_t count(std::string_view where) {
    auto v = db_->scalar<std::int64_t>(fmt::format("SELECT COUNT(*) FROM messages WHERE {}", where));
    if (!v) throw std::runtime_error(v.error());
    return v->value_or(-1);
  }
  std::string uidvalidity(std::string_view folder) {
    std::string out = dovecot_.doveadm({"-f", "flow", "mailbox", "status"}, {"uidvalidity", std::string(folder)});
    auto at = out.find("uidvalidity=");
    if (at == std::string::npos) throw std::runtime_error(out);
    return out.substr(at + 12, out.find_first_not_of("0123456789", at + 12) - at - 12);
  }

  testkit::Dovecot dovecot_;
  testkit::TempDir dir_{"ovel-imap-pass"};
  std::optional<store::Store> store_;
  std::optional<store::Conn> db_;
  int delivered_ = 0;
};

TEST_F(ImapPassTest, ABacklogIsWorkedOffNewestFirstOverThreePasses) {
  deliver("INBOX", 2500);
  deliver("Sent", 3, kAddress);
  const std::string v = uidvalidity("INBOX"), w = uidvalidity("Sent");

  SyncReport first = pass();
  EXPECT_EQ(first.seen, 1003u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2500,"backfill_ceiling":1500}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));
  EXPECT_EQ(count(fmt::format("id LIKE 'imap:acct:INBOX:{0}:%' AND "
                              "CAST(substr(id, length('imap:acct:INBOX:{0}:') + 1) AS INTEGER) > 1500",
                              v)),
            1000)
      << "the newest thousand";

  deliver("INBOX", 5);
  SyncReport second = pass();
  EXPECT_EQ(second.seen, 1000u) << "5 new and 995 older";
  EXPECT_EQ(second.inserted, 1000u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2505,"backfill_ceiling":505}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));

  SyncReport third = pass();
  EXPECT_EQ(third.seen, 505u);
  EXPECT_EQ(cursor(), fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":2505}},)"
                                  R"("Sent":{{"uidvalidity":{},"last_uid":3}}}})",
                                  v, w));
  EXPECT_EQ(count("1"), 2508);
  EXPECT_EQ(count("received_at NOT GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T*.000Z'"), 0)
      << "every received time in UTC";
  EXPECT_EQ(count("is_read = 1"), 0) << "the listing marks nothing read";
}

TEST_F(ImapPassTest, SentMailIsOutboundAndTheOwnersOwnInboxMailToo) {
  deliver("Sent", 2, "stranger@elsewhere.example");
  dovecot_.deliver("Sent", mail(kAddress, "own"));
  dovecot_.deliver("INBOX", mail("ANN@Example.ORG", "to-self"));
  deliver("INBOX", 2);
  EXPECT_EQ(pass().seen, 6u);
  EXPECT_EQ(count("id LIKE 'imap:acct:Sent:%' AND direction = 'out'"), 3);
  EXPECT_EQ(count("subject = 'to-self' AND direction = 'out' AND from_email = 'ANN@Example.ORG'"), 1);
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:%' AND direction = 'in'"), 2);
}

TEST_F(ImapPassTest, ARenumberedFolderIsReadAfreshAndItsOldRowsGo) {
  deliver("INBOX", 1010);
  const std::string v = uidvalidity("INBOX");
  EXPECT_EQ(pass().seen, 1000u);
  ASSERT_NE(cursor().find(R"("backfill_ceiling":10)"), std::string::npos) << cursor();

  // The server renumbers INBOX; only UIDs 1 to 10 remain under the new
  // UIDVALIDITY. Were the old ceiling (10) still honoured, those ten would be
  // listed twice in one pass.
  dovecot_.doveadm({"expunge"}, {"mailbox", "INBOX", "uid", "11:1010"});
  dovecot_.doveadm({"mailbox", "update"}, {"--uid-validity", "777", "INBOX"});
  SyncReport after = pass();
  EXPECT_EQ(after.seen, 10u);
  EXPECT_EQ(count(fmt::format("id LIKE 'imap:acct:INBOX:{}:%'", v)), 0) << "the old generation is gone";
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:777:%'"), 10);
  EXPECT_NE(cursor().find(R"("INBOX":{"uidvalidity":777,"last_uid":10})"), std::string::npos) << cursor();
}

TEST_F(ImapPassTest, APassWithoutNewMailFetchesNothingAndKeepsTheCursor) {
  deliver("INBOX", 3);
  EXPECT_EQ(pass().seen, 3u);
  const std::string before = cursor();
  EXPECT_EQ(before,
            fmt::format(R"({{"INBOX":{{"uidvalidity":{},"last_uid":3}},"Sent":{{"uidvalidity":{},"last_uid":0}}}})",
                        uidvalidity("INBOX"), uidvalidity("Sent")))
      << "an empty folder: last_uid 0, no ceiling";
  EXPECT_EQ(pass().seen, 0u) << "the search's answer of UID 3 for 4:* is dropped";
  EXPECT_EQ(cursor(), before);
}

class ImapGermanServerTest : public ImapPassTest {
 protected:
  ImapGermanServerTest() : ImapPassTest(testkit::Dovecot::Options{.sent_folder = "Gesendet"}) {}
};

// Mail the founder sent from an alias and filed in the server's sent folder,
// whatever that folder is called, is the founder's own.
TEST_F(ImapGermanServerTest, MailInTheMarkedSentFolderIsOutboundFromAnyAddress) {
  dovecot_.deliver("Gesendet", mail("ann.alias@example.net", "from-alias"));
  dovecot_.deliver("INBOX", mail("ann.alias@example.net", "alias-in-inbox"));
  EXPECT_EQ(pass().seen, 2u);
  EXPECT_EQ(count("id LIKE 'imap:acct:Gesendet:%' AND subject = 'from-alias' AND direction = 'out'"), 1);
  EXPECT_EQ(count("subject = 'alias-in-inbox' AND direction = 'in'"), 1);
}

}  // namespace
}  // namespace ovel::ingest
