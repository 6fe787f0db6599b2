// Signing in to a real IMAP server: dovecot on loopback.
#include <gtest/gtest.h>

#include "ingest/imap/source.h"
#include "support/dovecot.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;

// Runs ImapSource against the dovecot server the fixture holds, over TLS on localhost, and checks
// both the returned sentences and what dovecot itself saw through doveadm and its log. The tests
// build their source with source(), whose defaults go with a correct password, and override
// arguments to bring about one outcome. Tests that send commands take a session and give each
// command an Io carrying a ten second deadline; those that judge only the sign-in call connect.
// GoogleTest builds a new fixture for each test.
class DovecotSignIn : public ::testing::Test {
 protected:
  // Port 0 stands for dovecot's TLS port. Without a username the address is the login name, so the
  // default address is the bare "ann" and not a full mail address.
  ImapSource source(std::string password, int port = 0, bool trust_test_ca = true,
                    std::optional<std::string> username = std::nullopt, std::string address = "ann") {
    ImapTestSeams seams;
    if (trust_test_ca) seams.anchors = *imap::TrustAnchors::from_pem(dovecot_.ca().ca_pem());
    else seams.anchors = imap::TrustAnchors::built_in();
    seams.step_limit = 10s;
    ImapServer server{"localhost", static_cast<std::uint16_t>(port ? port : dovecot_.imaps_port()),
                      std::move(username)};
    return ImapSource("acct", std::move(address), std::move(password), std::move(server), std::move(seams));
  }

  testkit::Dovecot dovecot_;
};

TEST_F(DovecotSignIn, SignsInAndTheSessionAnswersCommands) {
  ImapSource src = source(dovecot_.password());
  auto session = src.session({});
  ASSERT_TRUE(session) << session.error();
  imap::Io io({}, imap::Clock::now() + 10s);
  auto caps = (*session)->capability(io);
  ASSERT_TRUE(caps) << caps.error().text;
  EXPECT_NE(std::find(caps->begin(), caps->end(), "IMAP4rev1"), caps->end());
  auto folders = (*session)->list("", "*", io);
  ASSERT_TRUE(folders) << folders.error().text;
  // Keyed by name, the comparison does not depend on the order of the LIST answers, yet an extra
  // or missing folder still fails it.
  std::map<std::string, bool> sent;
  for (const auto& f : *folders) sent[f.name] = f.has_attribute("\\Sent");
  EXPECT_EQ(sent, (std::map<std::string, bool>{{"INBOX", false}, {"Junk", false}, {"Sent", true}}));
  auto inbox = (*session)->examine("INBOX", io);
  ASSERT_TRUE(inbox) << inbox.error().text;
  EXPECT_TRUE(inbox->uidvalidity);
  EXPECT_EQ(inbox->exists, 0u);
}

TEST_F(DovecotSignIn, DeliveredMailAndDoveadmReachTheSameServer) {
  // Only the first of the three mails carries the flag S, so the total of 3 and the single SEEN
  // line below check different things.
  for (int i = 0; i < 3; ++i)
    dovecot_.deliver("Sent", "From: ann@example.org\r\nSubject: " + std::to_string(i) + "\r\n\r\nhi\r\n", i == 0 ? "S" : "");
  dovecot_.deliver("Projects/2025", "From: b@example.org\r\nSubject: x\r\n\r\nhi\r\n");
  EXPECT_EQ(dovecot_.doveadm({"-f", "flow", "mailbox", "status"}, {"messages", "Sent"}), "Sent messages=3\n");
  std::string seen = dovecot_.doveadm({"search"}, {"mailbox", "Sent", "SEEN"});
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;  // the Maildir flag S came through

  ImapSource src = source(dovecot_.password());
  auto session = src.session({});
  ASSERT_TRUE(session) << session.error();
  imap::Io io({}, imap::Clock::now() + 10s);
  auto sent = (*session)->examine("Sent", io);
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(sent->exists, 3u);
  auto uids = (*session)->uid_search("ALL", io);
  ASSERT_TRUE(uids) << uids.error().text;
  // A new mailbox numbers its mails from 1 upwards, so three deliveries give exactly these UIDs.
  EXPECT_EQ(*uids, (std::vector<std::uint32_t>{1, 2, 3}));
  auto nested = (*session)->examine("Projects/2025", io);
  ASSERT_TRUE(nested) << nested.error().text;
  EXPECT_EQ(nested->exists, 1u);
}

TEST_F(DovecotSignIn, FailuresGiveTheirSentences) {
  // A wrong password: dovecot's refusal after the sentence.
  auto wrong = source("not the password").connect({});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("localhost rejected this password: No ")) << wrong.error();
  // This also shows that the log does record a refused password, which gives the search for the
  // same text in APasswordWithALineBreakIsNeverSent its meaning.
  EXPECT_TRUE(dovecot_.wait_for_log("Password mismatch", 5s)) << "the log shows sign-in attempts";

  // The built-in roots do not know the test CA.
  auto untrusted = source(dovecot_.password(), 0, false).connect({});
  // The password is the right one here, so the choice of trust anchors alone decides the failure.
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("could not start TLS with localhost: certificate verify failed"))
      << untrusted.error();

  // Only implicit TLS is spoken: the plain port's greeting is no handshake.
  auto plain = source(dovecot_.password(), dovecot_.plain_port()).connect({});
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("could not start TLS with localhost: ")) << plain.error();
}

TEST_F(DovecotSignIn, APasswordWithALineBreakIsNeverSent) {
  // Sent as it is, the line break would end the LOGIN command and make "A2 LOGOUT" a second one.
  // The part before the break is the correct password, so cutting it there would sign in and fail
  // the test too.
  auto got = source(dovecot_.password() + "\nA2 LOGOUT").connect({});
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().starts_with("localhost rejected this password: ")) << got.error();
  // Dovecot logs how the TLS connection ended (the fixture's own probes of
  // the ports never get that far): without a single attempt to sign in.
  ASSERT_TRUE(dovecot_.wait_for_log(", secured,", 5s)) << dovecot_.log();
  // Copied only after the wait, so that the checks for absent text read a log in which the
  // connection has already ended.
  std::string log = dovecot_.log();
  EXPECT_EQ(log.find("Password mismatch"), std::string::npos) << log;
  EXPECT_EQ(log.find("Login: user=<"), std::string::npos) << log;
  EXPECT_EQ(log.find("auth failed"), std::string::npos) << log;
}

TEST_F(DovecotSignIn, ASavedUsernameIsTheLoginName) {
  // Both sources share password and address; only the saved username differs, so it alone explains
  // why one signs in and the other is refused.
  auto with_name = source(dovecot_.password(), 0, true, dovecot_.user(), "ann@example.org").connect({});
  EXPECT_TRUE(with_name) << with_name.error();
  auto by_address = source(dovecot_.password(), 0, true, std::nullopt, "ann@example.org").connect({});
  ASSERT_FALSE(by_address);
  EXPECT_TRUE(by_address.error().starts_with("localhost rejected this password: ")) << by_address.error();
}

}  // namespace
}  // namespace ovel::ingest
