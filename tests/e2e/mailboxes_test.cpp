// A mailbox connected and read by the real program: dovecot on loopback, the
// keyring on the desktop's private bus, and the automation build trusting
// the test's CA through its environment variable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support/dovecot.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

TEST(Mailboxes, AnImapMailboxIsConnectedReadAndListed) {
  testkit::Dovecot dovecot;
  for (int i = 1; i <= 3; ++i)
    dovecot.deliver("INBOX", fmt::format("From: bo@partner.example\r\nTo: ann@example.org\r\nSubject: Note {0}\r\n"
                                         "Message-ID: <e2e-{0}@test.example>\r\nDate: Mon, 2 Feb 2026 10:0{0}:00 +0000\r\n"
                                         "\r\nHello {0}.\r\n",
                                         i));
  Desktop desktop(true, /*with_keyring=*/true);
  const fs::path ca = desktop.home() / "imap-ca.pem";
  testkit::write_file(ca, dovecot.ca().ca_pem());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"OVEL_AUTOMATION_IMAP_CA=" + ca.string()});

  Json made = s->invoke("mail_connect_imap", {{"address", "ann"},
                                              {"appPassword", dovecot.password()},
                                              {"server", {{"host", "localhost"}, {"port", dovecot.imaps_port()}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  EXPECT_EQ(made["ok"]["imapHost"], Json("localhost"));

  Json synced = s->invoke("mail_sync_local", {{"onEvent", {{"channel", 900001}}}});
  ASSERT_TRUE(synced.contains("ok")) << synced.dump();
  ASSERT_EQ(synced["ok"].size(), 1u) << synced.dump();
  EXPECT_EQ(synced["ok"][0]["inserted"], Json(3));

  Json listed = s->invoke("mail_accounts");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u);
  EXPECT_TRUE(listed["ok"][0]["lastSyncAt"].is_string()) << listed.dump();
}

}  // namespace
}  // namespace ovel::e2e
