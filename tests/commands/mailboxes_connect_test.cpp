// Listing, removing and connecting mailboxes through the dispatcher: IMAP
// against dovecot and the scripted TLS server, Microsoft 365 against the
// loopback stand-in for Microsoft with the test playing the browser.
#include <httplib.h>
#include <sys/socket.h>

#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ingest/imap/sentences.h"
#include "ingest/oauth_ms/endpoints.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "ingest/oauth_ms/sentences.h"
#include "mailboxes_harness.h"
#include "scheduler/seams.h"
#include "store/mail/skipped.h"
#include "store/mail/upsert.h"
#include "support/dovecot.h"
#include "support/fake_graph.h"
#include "support/http_fake.h"
#include "support/imap_script.h"
#include "support/test_ca.h"

namespace ovel::commands {
namespace {

using testing::failed_index;
using testing::Json;
using testing::MailboxCommands;
using namespace std::chrono_literals;

// The other fields keep the defaults of Reach, so a test fills in just the parts it needs. The
// opener's text comes back in the last test, behind the command's own "could not open your
// browser: ".
mailboxes::Reach no_reach() {
  mailboxes::Reach r;
  r.open_uri = [](std::string_view) -> Status { return fail(std::string("no browser in this test")); };
  return r;
}

store::MailAccount account(std::string id, std::string provider, std::string created,
                           std::optional<std::string> server = std::nullopt) {
  return store::MailAccount{.id = id, .provider = std::move(provider), .address = id + "@x.test",
                            .auth_ref = "mail." + id, .created_at = std::move(created),
                            .imap_server = std::move(server)};
}

// Messages differ just in id and account; sender, thread and time are fixed. ASSERT_TRUE returns
// from this helper alone, so after a failed insert the calling test still runs on with its failure
// recorded.
void put_message(store::Store& s, std::string account, std::string id) {
  const std::vector<store::NewMessage> page = {store::NewMessage{.id = std::move(id),
                                                                 .account = std::move(account),
                                                                 .thread_id = "t",
                                                                 .from_email = "bo@partner.example",
                                                                 .received_at = *store::ReceivedAt::parse("2026-03-01T08:00:00Z")}};
  ASSERT_TRUE(store::upsert_messages(s, page));
}

TEST(MailAccounts, ListedOldestFirstAndRemovedWithOrWithoutTheirMail) {
  MailboxCommands m(no_reach());
  // With no rows the answer is an empty array, not null.
  EXPECT_EQ(m.ok("mail_accounts"), Json::array());

  // Inserted out of order; the list goes by created_at.
  ASSERT_TRUE(store::add_mail_account(m.store(), account("other", "imap", "2026-01-03T00:00:00.000Z",
                                                         R"({"host":"mail.example.org","port":993})")));
  ASSERT_TRUE(store::add_mail_account(m.store(), account("gmail", "imap", "2026-01-01T00:00:00.000Z")));
  ASSERT_TRUE(store::add_mail_account(m.store(), account("ms", "graph", "2026-01-02T00:00:00.000Z")));
  // Server settings that do not parse as JSON. The list must still answer for this row, with a
  // null host.
  ASSERT_TRUE(store::add_mail_account(m.store(), account("odd", "imap", "2026-01-04T00:00:00.000Z", "not json")));
  // Gmail's host in mixed case and on port 143, to show that neither the case nor the port makes
  // it count as another server.
  ASSERT_TRUE(store::add_mail_account(m.store(), account("g2", "imap", "2026-01-05T00:00:00.000Z",
                                                         R"({"host":"IMAP.Gmail.com","port":143})")));
  // A row with its optional fields filled, so that the exact text compared further down shows
  // which of them reach the page.
  store::MailAccount synced = account("x", "imap", "2026-01-06T00:00:00.000Z");
  synced.last_sync_at = "2026-02-01T00:00:00.000Z";
  synced.cursor = "secret-ish cursor";
  synced.display_name = "Ann";
  ASSERT_TRUE(store::add_mail_account(m.store(), synced));

  const Json listed = m.ok("mail_accounts");
  ASSERT_EQ(listed.size(), 6u);
  // Comparing the dumped text pins the order of the keys as well as their values, and shows
  // lastSyncAt as an explicit null before a first sync.
  EXPECT_EQ(listed[0].dump(),
            R"({"id":"gmail","provider":"imap","address":"gmail@x.test","lastSyncAt":null,"imapHost":null})");
  std::vector<Json> hosts;
  for (const Json& a : listed) hosts.push_back(a["imapHost"]);
  // In date order the rows are gmail, ms, other, odd, g2, x. Just "other" names a host: gmail, ms
  // and x have no settings, those of odd cannot be read, and g2 points at Gmail.
  EXPECT_EQ(hosts, (std::vector<Json>{nullptr, nullptr, "mail.example.org", nullptr, nullptr, nullptr}));
  EXPECT_EQ(listed[1]["provider"], "graph");
  // Neither the cursor nor the display name appears here, although both were stored with the row.
  EXPECT_EQ(listed[5].dump(),
            R"({"id":"x","provider":"imap","address":"x@x.test","lastSyncAt":"2026-02-01T00:00:00.000Z","imapHost":null})");

  // The accounts were added straight to the store, so their credentials have to be written too.
  // The entry names must equal the auth_ref that account() builds, or the removals below would
  // have nothing to erase.
  for (const char* id : {"gmail", "ms"})
    ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, std::string("mail.") + id, "pw"));
  put_message(m.store(), "gmail", "g-1");
  put_message(m.store(), "ms", "m-1");
  // No account row has the id "gone". This stands for mail whose mailbox is already gone.
  put_message(m.store(), "gone", "orphan-1");
  // The count comes back as text, which is why it is compared with "0" and "1" rather than with
  // numbers.
  auto count = [&](std::string_view acct) {
    return m.text(fmt::format("SELECT count(*) FROM messages WHERE account = '{}'", acct));
  };

  // Without deleteMessages the call is refused before anything is erased.
  EXPECT_EQ(m.err("mail_account_remove", R"({"id":"gmail"})"),
            "command mail_account_remove missing required key deleteMessages");
  // Six rows and the untouched credential show that the missing key stopped the command before its
  // first erasing step.
  EXPECT_EQ(m.rows().size(), 6u);
  EXPECT_TRUE(m.secret("mail.gmail"));

  // An id without a row erases no item, yet its messages go when asked.
  EXPECT_EQ(m.ok("mail_account_remove", R"({"id":"gone","deleteMessages":true})"), nullptr);
  EXPECT_EQ(count("gone"), "0");
  EXPECT_TRUE(m.secret("mail.gmail") && m.secret("mail.ms"));
  // The id matches exactly.
  EXPECT_EQ(m.ok("mail_account_remove", R"({"id":"GMAIL","deleteMessages":true})"), nullptr);
  EXPECT_TRUE(m.secret("mail.gmail"));

  // With deleteMessages false the row and the keyring entry go, while the message already read
  // stays in the index.
  EXPECT_EQ(m.ok("mail_account_remove", R"({"id":"gmail","deleteMessages":false})"), nullptr);
  EXPECT_EQ(count("gmail"), "1");
  EXPECT_EQ(m.secret("mail.gmail"), std::nullopt);
  EXPECT_EQ(m.ok("mail_account_remove", R"({"id":"ms","deleteMessages":true})"), nullptr);
  EXPECT_EQ(count("ms"), "0");
  EXPECT_EQ(m.secret("mail.ms"), std::nullopt);
  const Json left = m.ok("mail_accounts");
  // Of the six rows, gmail and ms were removed. The calls for "gone" and "GMAIL" matched no row,
  // so four are left and the oldest is "other", of 3 January.
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left[0]["id"], "other");
}

// What the passes left out, newest first over every mailbox, the hosted one
// without an address, and how many the lists no longer show; a removed
// mailbox takes its list with it.
TEST(MailAccounts, TheMessagesLeftOutAreListedAndGoWithTheirMailbox) {
  MailboxCommands m(no_reach());
  EXPECT_EQ(m.ok("mail_left_out").dump(), R"({"messages":[],"notShown":0})");
  ASSERT_TRUE(store::add_mail_account(m.store(), account("a", "imap", "2026-01-01T00:00:00.000Z")));
  // This entry has a folder and a uid. The one for org-1 below has neither, and those fields must
  // come out as null, not as "" or 0.
  const store::SkippedMessage from_a[] = {{.id = "imap:a:INBOX:4:17", .folder = "INBOX", .uid = 17,
                                           .reason = "the server gave no sender address for it",
                                           .at = "2026-03-01T08:00:00.000Z"}};
  const store::SkippedMessage hosted[] = {{.id = "h-9", .folder = {}, .uid = {},
                                           .reason = "cannot store h-9: its received time is not a time",
                                           .at = "2026-03-01T09:00:00.000Z"}};
  ASSERT_TRUE(store::record_skipped(m.store(), "a", from_a));
  // org-1 has no row in the accounts, so there is no address to show for it, and removing mailbox
  // "a" must leave its entry alone.
  ASSERT_TRUE(store::record_skipped(m.store(), "org-1", hosted));

  const Json answer = m.ok("mail_left_out");
  EXPECT_EQ(answer["notShown"], 0);
  const Json& listed = answer["messages"];
  ASSERT_EQ(listed.size(), 2u);
  // The entry of 09:00 precedes the one of 08:00 although they belong to different mailboxes: the
  // order is by time over the whole list, not grouped by account.
  EXPECT_EQ(listed[0].dump(),
            R"({"account":"org-1","address":null,"id":"h-9","folder":null,"uid":null,)"
            R"("reason":"cannot store h-9: its received time is not a time","at":"2026-03-01T09:00:00.000Z"})");
  EXPECT_EQ(listed[1].dump(),
            R"({"account":"a","address":"a@x.test","id":"imap:a:INBOX:4:17","folder":"INBOX","uid":17,)"
            R"("reason":"the server gave no sender address for it","at":"2026-03-01T08:00:00.000Z"})");

  std::vector<store::SkippedMessage> many;
  // The uids start at 101, so none of these ids collides with the entry for uid 17 recorded above,
  // and each one counts as new.
  for (std::uint32_t uid = 1; uid <= store::kSkippedKept + 4; ++uid)
    many.push_back({.id = fmt::format("imap:a:INBOX:4:{}", 100 + uid), .folder = "INBOX", .uid = 100 + uid,
                    .reason = "r", .at = "2026-03-01T07:00:00.000Z"});
  ASSERT_TRUE(store::record_skipped(m.store(), "a", many));
  // Mailbox "a" now has 1 + kSkippedKept + 4 entries, which is 5 over the limit. The entry of
  // org-1 does not add to that: the limit holds for each mailbox on its own, otherwise this would
  // be 6.
  EXPECT_EQ(m.ok("mail_left_out")["notShown"], 5);

  // The list of left-out messages goes with the account even though deleteMessages is false, and
  // the count of those not shown falls back to 0.
  EXPECT_EQ(m.ok("mail_account_remove", R"({"id":"a","deleteMessages":false})"), nullptr);
  const Json left = m.ok("mail_left_out");
  EXPECT_EQ(left["notShown"], 0);
  ASSERT_EQ(left["messages"].size(), 1u);
  EXPECT_EQ(left["messages"][0]["id"], "h-9");
}

TEST(MailAccounts, WithTheIndexFailedEveryCommandAnswersItsSentence) {
  // The harness's store() dereferences the opened store, so rows(), text() and setting() must not
  // be called in this test.
  MailboxCommands m(no_reach(), failed_index());
  EXPECT_EQ(m.err("mail_accounts"), "cannot open the index: disk");
  EXPECT_EQ(m.err("mail_account_remove", R"({"id":"a","deleteMessages":true})"), "cannot open the index: disk");
  // These arguments are well formed, so the command gets as far as the index and answers its
  // error. The malformed ones below are refused earlier, with the index in the same failed state.
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a@b.c","appPassword":"p"})"), "cannot open the index: disk");
  // Arguments are read first: a malformed server is refused as such.
  const std::string prefix = "invalid args `server` for command `mail_connect_imap`: ";
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a","appPassword":"p","server":{"port":993}})"),
            prefix + "missing field `host`");
  // Reading the arguments checks that the port fits 0 to 65535. Port 0 would pass this step and be
  // refused later, by the check of the server settings.
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a","appPassword":"p","server":{"host":"x","port":70000}})"),
            prefix + "`port`: expected an integer from 0 to 65535");
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a","appPassword":"p","server":{"host":"x","port":-1}})"),
            prefix + "`port`: expected an integer from 0 to 65535");
  // A fraction is refused rather than rounded to 993.
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a","appPassword":"p","server":{"host":"x","port":993.5}})"),
            prefix + "`port`: expected an integer from 0 to 65535");
  EXPECT_EQ(m.err("mail_connect_imap", R"({"address":"a","appPassword":"p","server":{"host":7}})"),
            prefix + "`host`: expected a string");
}

TEST(ConnectImap, TheServerSettingsAreCheckedBeforeAnyConnection) {
  MailboxCommands m(no_reach());
  // Begins with the closing quote, because each case below supplies the opening quote and the host
  // as the command repeats it.
  const std::string just = "' should be just the server name, like imap.fastmail.com \u2014 no imaps://, port or path";
  struct Case {
    const char* server;
    std::string sentence;
  };
  const Case cases[] = {
      {R"({"host":"imaps://X"})", "'imaps://x" + just},
      {R"({"host":"x:993"})", "'x:993" + just},
      {R"({"host":"x/y"})", "'x/y" + just},
      {R"({"host":" A b "})", "'a b" + just},
      {R"({"host":" ... "})", "enter the IMAP server's address, like imap.fastmail.com"},
      {R"({"host":"x","port":0})", "the port must be between 1 and 65535"},
      {R"({"host":"-x-"})", "'-x-' is not a server name this app can connect to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    // The doubled braces are fmt's escape for literal ones; the single {} takes the server object
    // as raw JSON.
    EXPECT_EQ(m.err("mail_connect_imap", fmt::format(R"({{"address":"a@b.c","appPassword":"p","server":{}}})", c.server)),
              c.sentence);
  }
  // Checked once after the loop: a row or keyring entry left by an earlier case would still be
  // here.
  EXPECT_TRUE(m.rows().empty());
  EXPECT_TRUE(m.secrets().items().empty());
}

TEST(ConnectImap, DovecotOnLoopback) {
  testkit::Dovecot dovecot;
  // Each message gets its own Message-ID, subject and minute, so the sync below has three distinct
  // ones to insert.
  for (int i = 1; i <= 3; ++i)
    dovecot.deliver("INBOX", fmt::format("From: bo@partner.example\r\nTo: ann@example.org\r\nSubject: Note {0}\r\n"
                                         "Message-ID: <n-{0}@test.example>\r\nDate: Mon, 2 Feb 2026 10:0{0}:00 +0000\r\n"
                                         "\r\nHello {0}.\r\n",
                                         i));
  ingest::ImapTestSeams trust;
  // The server's certificate comes from a CA made for the test, so TLS can succeed only if that CA
  // is handed over as a trust anchor.
  trust.anchors = *ingest::imap::TrustAnchors::from_pem(dovecot.ca().ca_pem());
  trust.step_limit = 10s;
  mailboxes::Reach reach = no_reach();
  // A copy, since the same settings are captured again for the mail pass below.
  reach.imap = trust;
  // The mail pass reads the account with the same trust.
  scheduler::Seams seams = scheduler::default_seams();
  // The sync builds its own mail source and does not go through Reach. Without this factory it
  // would not have the test CA, and reading from dovecot would fail after a successful connect.
  seams.imap_source = [trust](const store::MailAccount& a, std::string password,
                              ingest::ImapServer server) -> std::unique_ptr<ingest::MailSource> {
    return std::make_unique<ingest::ImapSource>(a.id, a.address, std::move(password), std::move(server), trust);
  };
  // Declared before the commands object, so it is destroyed after it and the replaced seams
  // outlast the commands that use them.
  scheduler::ScopedSeams scoped(std::move(seams));
  MailboxCommands m(reach);
  const int port = dovecot.imaps_port();

  // A wrong password: the server's refusal, nothing kept.
  EXPECT_TRUE(m.err("mail_connect_imap",
                    fmt::format(R"({{"address":" ann ","appPassword":"wrong","server":{{"host":"localhost","port":{}}}}})", port))
                  .starts_with("localhost rejected this password: "));
  // The sign-in is tried before anything is stored, so a refused password leaves neither a row nor
  // a keyring entry behind.
  EXPECT_TRUE(m.rows().empty());
  EXPECT_TRUE(m.secrets().items().empty());

  // The address is trimmed (and is the login name: no username is given),
  // the host cleaned, the password kept exactly as typed.
  const Json made = m.ok("mail_connect_imap",
                         fmt::format(R"({{"address":" ann ","appPassword":"{}","server":{{"host":" LocalHost. ","port":{}}}}})",
                                     dovecot.password(), port));
  // On an error ok() returns a null value, so the test stops here instead of indexing into it.
  ASSERT_TRUE(made.is_object()) << made.dump();
  EXPECT_EQ(made["provider"], "imap");
  EXPECT_EQ(made["address"], "ann");
  EXPECT_EQ(made["lastSyncAt"], nullptr);
  EXPECT_EQ(made["imapHost"], "localhost");
  const auto rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, made["id"]);
  EXPECT_EQ(rows[0].auth_ref, "mail." + rows[0].id);
  // The settings are stored in their cleaned form: " LocalHost. " has lost its spaces, its
  // capitals and its final dot.
  EXPECT_EQ(rows[0].imap_server, fmt::format(R"({{"host":"localhost","port":{}}})", port));
  EXPECT_EQ(m.secret(rows[0].auth_ref), dovecot.password());

  // Read now: the three messages arrive and the account shows when.
  const Json reports = m.ok("mail_sync_local", R"({"onEvent":{"channel":7}})");
  ASSERT_EQ(reports.size(), 1u) << reports.dump();
  EXPECT_EQ(reports[0]["inserted"], 3);
  // Channel 7 is the number passed as onEvent in the arguments, and the harness picks out the
  // messages sent under it.
  EXPECT_FALSE(m.channel(7).empty());
  EXPECT_TRUE(m.ok("mail_accounts")[0]["lastSyncAt"].is_string());
}

// The scripted TLS server under its own name and under Gmail's, reached
// through a resolver that sends every lookup to it and remembers the port.
class ScriptedImap : public ::testing::Test {
 protected:
  // The commands object is built last, inside an optional, because its reach needs the CA and the
  // resolver set up first.
  ScriptedImap() {
    ingest::ImapTestSeams seams;
    seams.anchors = *ingest::imap::TrustAnchors::from_pem(ca_.ca_pem());
    // This limit is the "within 1s" in the sentence for a server that does not greet, so the two
    // change together.
    seams.step_limit = 1s;
    // Whatever host is asked for, the answer is the scripted server's loopback address and real
    // port. The requested port is just recorded, which lets a test ask for 993 or 143 without
    // listening there.
    seams.resolver = [this](const std::string& host, std::uint16_t port)
        -> Result<std::vector<ingest::imap::Endpoint>> {
      std::lock_guard lock(mu_);
      looked_up_.push_back(fmt::format("{}:{}", host, port));
      return std::vector<ingest::imap::Endpoint>{ingest::imap::loopback_endpoint(server_.port())};
    };
    mailboxes::Reach reach = no_reach();
    reach.imap = std::move(seams);
    reach.exchange_limit = 500ms;
    m_.emplace(std::move(reach));
  }
  // Returns a copy made under the lock, so the caller can compare it while lookups may still be
  // added.
  std::vector<std::string> looked_up() {
    std::lock_guard lock(mu_);
    return looked_up_;
  }
  // An empty server_json leaves the "server" key out altogether, which is how the page asks for
  // Gmail.
  std::string connect(std::string_view server_json, std::string_view address = "ann@x.org",
                      std::string_view password = "pw") {
    Json args{{"address", address}, {"appPassword", password}};
    if (!server_json.empty()) args["server"] = Json::parse(server_json);
    return args.dump();
  }

  // The order of the members matters: the server needs the CA, and the commands object comes last
  // so that it is destroyed first, while the server, the mutex and the list its resolver writes to
  // still exist.
  testkit::TestCa ca_{{"imap.gmail.com"}};
  testkit::ScriptedImapServer server_{ca_};
  std::mutex mu_;
  std::vector<std::string> looked_up_;
  std::optional<MailboxCommands> m_;
};

TEST_F(ScriptedImap, FailuresOfTheCheckStoreNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string sentence;
  };
  // The cases share one server and build on each other. The second restores the greeting that the
  // first silenced, and the third relies on it and replaces just the EXAMINE reply. Reordering
  // them changes what they test.
  const Case cases[] = {
      {"never greets", [&] { server_.greeting(testkit::ImapReply::silence()); },
       "the mail server did not answer (sign in to localhost) within 1s"},
      {"no INBOX",
       [&] {
         server_.greeting(testkit::ImapReply::lines({"* OK ready"}));
         server_.on("EXAMINE", [](const testkit::ImapCommand& c) {
           return testkit::ImapReply::lines({c.tag + " NO [NONEXISTENT] no such mailbox"});
         });
       },
       "could not open 'INBOX': "},
      {"silent after the sign-in",
       [&] { server_.on("EXAMINE", [](const testkit::ImapCommand&) { return testkit::ImapReply::silence(); }); },
       "could not open 'INBOX': "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // The server's record of commands grows over all the cases, so the position is noted to look
    // at this attempt alone.
    const std::size_t before = server_.commands().size();
    const std::string said = m_->err("mail_connect_imap", connect(R"({"host":"localhost"})"));
    // Compared by its start, because the wording after "could not open 'INBOX': " depends on how
    // the step failed.
    EXPECT_TRUE(said.starts_with(c.sentence)) << said;
    EXPECT_TRUE(m_->rows().empty());
    EXPECT_TRUE(m_->secrets().items().empty());
    // After a refused EXAMINE the session is still closed with LOGOUT. The other two cases are not
    // checked for verbs.
    if (std::string_view(c.what) == "no INBOX") {
      std::vector<std::string> verbs;
      const auto seen = server_.commands();
      for (std::size_t i = before; i < seen.size(); ++i) verbs.push_back(seen[i].verb);
      EXPECT_EQ(verbs, (std::vector<std::string>{"LOGIN", "EXAMINE", "LOGOUT"}));
      EXPECT_EQ(seen[before + 1].args, "\"INBOX\"");
    }
  }
}

TEST_F(ScriptedImap, GmailUnlessOtherwiseSaidAndNeverItsSettings) {
  // No server: Gmail's host on 993, kept without settings.
  const Json gmail = m_->ok("mail_connect_imap", connect("", " ann@x.org ", " p w "));
  EXPECT_EQ(gmail["imapHost"], nullptr);
  // Gmail's host on another port: probed there, still kept without settings.
  const Json other_port = m_->ok("mail_connect_imap", connect(R"({"host":"IMAP.gmail.com","port":143,"username":"x"})"));
  EXPECT_EQ(other_port["imapHost"], nullptr);
  // Two connects, two lookups: the default port and the given one. Spelling the host
  // "IMAP.gmail.com" still leads to a lookup in lower case.
  EXPECT_EQ(looked_up(), (std::vector<std::string>{"imap.gmail.com:993", "imap.gmail.com:143"}));

  // A username of spaces is none: LOGIN goes out as the address.
  const Json blank_user = m_->ok("mail_connect_imap", connect(R"({"host":"localhost","username":"   "})"));
  EXPECT_EQ(blank_user["imapHost"], "localhost");

  const auto rows = m_->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].imap_server, std::nullopt);
  EXPECT_EQ(rows[1].imap_server, std::nullopt);
  // Port 993 is filled in when the settings name none, and the username made of spaces is not
  // stored.
  EXPECT_EQ(rows[2].imap_server, R"({"host":"localhost","port":993})");
  EXPECT_EQ(rows[0].address, "ann@x.org");
  EXPECT_EQ(m_->secret(rows[0].auth_ref), " p w ");

  std::vector<std::string> logins;
  for (const auto& c : server_.commands())
    if (c.verb == "LOGIN") logins.push_back(c.args);
  // One LOGIN per connect. The first sends the trimmed address but the password with its spaces,
  // the second the given username, and the third falls back to the address.
  EXPECT_EQ(logins, (std::vector<std::string>{R"("ann@x.org" " p w ")", R"("x" "pw")", R"("ann@x.org" "pw")"}));

  // One address twice: two accounts, each with its own id and keyring entry.
  EXPECT_NE(rows[0].id, rows[2].id);
  EXPECT_NE(rows[0].auth_ref, rows[2].auth_ref);
  EXPECT_EQ(rows[0].address, rows[2].address);
}

// The Microsoft 365 connection: the stand-in for Microsoft on loopback, the
// test as the browser.
class ConnectGraph : public ::testing::Test {
 protected:
  ConnectGraph() {
    // With the tenant unset the sign-in goes through the "common" path, which a later test expects
    // in the address it opens.
    env_.set("OVEL_MS_CLIENT_ID", graph_.options().client_id);
    env_.unset("OVEL_MS_TENANT_ID");
  }
  // Destroying a thread that is still joinable ends the program, and these threads also write to
  // members of the fixture, so they are joined before the members go.
  ~ConnectGraph() override {
    for (auto& b : browsers_) b.join();
  }

  // A browser that approves the sign-in and follows the redirect with
  // `code`, or that never comes back.
  mailboxes::Reach reach(bool comes_back = true) {
    // Long enough for a sign-in over loopback, short enough that a redirect that fails to arrive
    // does not hold up the tests.
    mailboxes::Reach r;
    r.sign_in_limit = 2s;
    r.open_uri = [this, comes_back](std::string_view uri) -> Status {
      // Held until the opener returns. The browser thread takes the same lock after its request,
      // so it records its status after that.
      std::lock_guard lock(mu_);
      opened_.emplace_back(uri);
      if (!comes_back) return {};
      const auto pairs = testkit::form_pairs(uri.substr(uri.find('?') + 1));
      std::map<std::string, std::string> q(pairs.begin(), pairs.end());
      // Registers code "c" together with the challenge and redirect address from this sign-in, so
      // the fake can match them when the code is exchanged for tokens.
      graph_.accept_code("c", q["code_challenge"], q["redirect_uri"]);
      // The listener's port is taken from the redirect address, as the digits after its last
      // colon: ":51234" gives 51234. std::stoi stops at the first character that is not a digit,
      // so a closing slash would do no harm.
      const int port = std::stoi(q["redirect_uri"].substr(q["redirect_uri"].rfind(':') + 1));
      // The redirect is fetched on its own thread so that the opener can return at once. The state
      // is captured by value because the map it comes from ends with this call.
      browsers_.emplace_back([this, port, state = q["state"]] {
        httplib::Client browser("127.0.0.1", port);
        auto res = browser.Get("/?code=c&state=" + state);
        std::lock_guard lock(mu_);
        // -1 marks a request that got no reply, to tell it from the initial 0, where no request
        // has finished.
        page_status_ = res ? res->status : -1;
      });
      return {};
    };
    return r;
  }
  std::vector<std::string> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }

  testkit::EnvGuard env_;
  testkit::FakeGraph graph_;
  // Declared after the fake because it reads its base_url(). Sign-in and Graph requests both go to
  // this one server.
  ingest::oauth_ms::ScopedEndpoints here_{{graph_.base_url(), graph_.base_url()}};
  std::mutex mu_;
  std::vector<std::string> opened_;
  std::vector<std::thread> browsers_;
  int page_status_ = 0;
};

TEST_F(ConnectGraph, ARegistrationIsNeededFirstEvenWithTheIndexFailed) {
  env_.unset("OVEL_MS_CLIENT_ID");
  // The index is failed from the start, so the order of the answers shows the order of the checks:
  // client id, then tenant id, then index.
  MailboxCommands m(reach(), failed_index());
  const std::string said = m.err("mail_connect_graph");
  EXPECT_TRUE(said.starts_with("this install has no Microsoft app registration yet")) << said;
  env_.set("OVEL_MS_CLIENT_ID", graph_.options().client_id);
  env_.set("OVEL_MS_TENANT_ID", "a/b");
  EXPECT_TRUE(m.err("mail_connect_graph").starts_with("OVEL_MS_TENANT_ID is not a directory id"));
  // Both refusals came before a browser was opened.
  EXPECT_TRUE(opened().empty());
  env_.unset("OVEL_MS_TENANT_ID");
  EXPECT_EQ(m.err("mail_connect_graph"), "cannot open the index: disk");
}

TEST_F(ConnectGraph, TheSignedInAddressAndTheTokensAreKept) {
  MailboxCommands m(reach());
  // With "mail" null the address falls back to userPrincipalName, whose capitals are kept as sent.
  graph_.script("GET", "/v1.0/me", {{.status = 200, .body = R"({"mail":null,"userPrincipalName":"U@X"})",
                                     .content_type = "application/json"}});
  const Json made = m.ok("mail_connect_graph");
  ASSERT_TRUE(made.is_object()) << made.dump();
  EXPECT_EQ(made["provider"], "graph");
  EXPECT_EQ(made["address"], "U@X");
  EXPECT_EQ(made["lastSyncAt"], nullptr);
  EXPECT_EQ(made["imapHost"], nullptr);

  // The sign-in page's address: the authority's authorize path and its
  // pairs in order.
  ASSERT_EQ(opened().size(), 1u);
  const std::string uri = opened()[0];
  EXPECT_TRUE(uri.starts_with(graph_.base_url() + "/common/oauth2/v2.0/authorize?")) << uri;
  std::vector<std::string> keys;
  for (const auto& [k, v] : testkit::form_pairs(uri.substr(uri.find('?') + 1))) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "response_type", "redirect_uri", "response_mode", "scope",
                                            "state", "code_challenge", "code_challenge_method"}));
  // Joining makes it sound to read page_status_ without the lock. The vector is then cleared,
  // since the destructor would otherwise join the same threads again, which throws.
  for (auto& b : browsers_) b.join();
  browsers_.clear();
  EXPECT_EQ(page_status_, 200);

  const auto rows = m.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].provider, "graph");
  EXPECT_EQ(rows[0].imap_server, std::nullopt);
  // A missing entry is parsed as JSON null, so the next line fails the test plainly instead of the
  // parser throwing on empty text.
  const auto item = Json::parse(m.secret(rows[0].auth_ref).value_or("null"));
  ASSERT_TRUE(item.is_object());
  std::vector<std::string> item_keys;
  for (const auto& [k, v] : item.items()) item_keys.push_back(k);
  EXPECT_EQ(item_keys, (std::vector<std::string>{"access_token", "refresh_token", "expires_at"}));
  EXPECT_TRUE(item["expires_at"].get<std::string>().ends_with("Z"));
  EXPECT_FALSE(item["refresh_token"].get<std::string>().empty());

  // The same account again: a second row under its own entry.
  const Json again = m.ok("mail_connect_graph");
  // The scripted reply served the first sign-in; this one gets the fake's own account, so the two
  // addresses differ. The rows are told apart by id.
  EXPECT_EQ(again["address"], "me@contoso.example");
  EXPECT_NE(again["id"], made["id"]);
  EXPECT_EQ(m.rows().size(), 2u);
}

TEST_F(ConnectGraph, WhatGraphRefusesOrLeavesOutStoresNothing) {
  MailboxCommands m(reach());
  const std::string long_body(1000, 'x');
  struct Case {
    testkit::CannedReply reply;
    std::string sentence;
  };
  // A body of white space counts as no reason given, and a long one is cut: of 1000 characters,
  // 300 reach the sentence.
  const Case cases[] = {
      {{.status = 401, .body = "  \n "}, "Microsoft Graph refused the request (401 Unauthorized), without saying why."},
      {{.status = 403, .body = long_body},
       "Microsoft Graph refused the request (403 Forbidden): " + std::string(300, 'x')},
      {{.status = 200, .body = "{}", .content_type = "application/json"},
       "Microsoft Graph did not return an address for this account"},
      {{.status = 200, .body = "not json"}, "could not read Microsoft Graph's reply: "},
  };
  // Every case goes through a whole sign-in and fails at the request for the address, when tokens
  // have already been issued. They must still not reach the keyring.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sentence);
    graph_.script("GET", "/v1.0/me", {c.reply});
    const std::string said = m.err("mail_connect_graph");
    EXPECT_TRUE(said.starts_with(c.sentence)) << said;
    // The reply that is not JSON is compared by its start alone, as the parser's own message
    // follows. The others must match to the end, which is what proves the cut at 300.
    if (c.reply.status != 200 || c.reply.body == "{}") {
      EXPECT_EQ(said, c.sentence);
    }
  }
  EXPECT_TRUE(m.rows().empty());
  EXPECT_TRUE(m.secrets().items().empty());
}

TEST_F(ConnectGraph, ABrowserThatNeverComesBackTimesOutAndThePortCloses) {
  mailboxes::Reach r = reach(false);
  // Replaces the fixture's 2s, since this test waits out the whole limit.
  r.sign_in_limit = 300ms;
  MailboxCommands m(std::move(r));
  EXPECT_EQ(m.err("mail_connect_graph"), "the sign-in didn't complete \u2014 try again");
  ASSERT_EQ(opened().size(), 1u);
  // The port and state are taken from the address that was opened, so the late request is the one
  // a slow browser would have sent.
  const auto pairs = testkit::form_pairs(opened()[0].substr(opened()[0].find('?') + 1));
  std::map<std::string, std::string> q(pairs.begin(), pairs.end());
  const int port = std::stoi(q["redirect_uri"].substr(q["redirect_uri"].rfind(':') + 1));
  httplib::Client late("127.0.0.1", port);
  late.set_connection_timeout(1s);
  // A false result means that no HTTP reply came at all, so the listener is gone; an error page
  // would still count as a reply.
  EXPECT_FALSE(late.Get("/?code=c&state=" + q["state"]));
  EXPECT_TRUE(m.rows().empty());
  EXPECT_TRUE(m.secrets().items().empty());
}

TEST_F(ConnectGraph, ABrowserThatCannotOpenIsSaidSo) {
  // The fixture has set the client id, so the command gets past the registration check and fails
  // at the opener.
  MailboxCommands m(no_reach());
  EXPECT_EQ(m.err("mail_connect_graph"), "could not open your browser: no browser in this test");
}

}  // namespace
}  // namespace ovel::commands
