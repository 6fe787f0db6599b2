// The background passes' status and a test banner in the real program: the
// round's twelve passes answer in round order, and a test banner goes to the
// desktop's notification service (a recording one on a bus of the test's
// own) from "Ovel", with the action a click sends back; and the notification
// pass's banner for a failed payment, whose click opens the conversation.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "support/notification_service.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

TEST(Banners, PassesAnswerTheirStatusAndATestBannerReachesTheDesktop) {
  testkit::NotificationService service;
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"DBUS_SESSION_BUS_ADDRESS=" + service.bus_address()});

  Json status = s->invoke("pass_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  ASSERT_TRUE(status["ok"].is_array());
  EXPECT_EQ(status["ok"].size(), 12u) << status.dump();

  Json shown = s->invoke("notify_test");
  ASSERT_TRUE(shown.contains("ok")) << shown.dump();
  EXPECT_EQ(shown["ok"], "shown");
  const auto posted = service.wait_for(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].app_name, "Ovel");
  EXPECT_EQ(posted[0].summary, "Ovel can reach you");
  EXPECT_EQ(posted[0].hints.at("desktop-entry"), "app.ovel.desktop");
  ASSERT_FALSE(posted[0].actions.empty());
  EXPECT_EQ(posted[0].actions[0], "default");

  Json history = s->invoke("notify_history");
  ASSERT_TRUE(history.contains("ok")) << history.dump();
  ASSERT_EQ(history["ok"].size(), 1u) << history.dump();
  EXPECT_EQ(history["ok"][0]["kind"], "test");
}

TEST(Banners, AFailedPaymentRaisesABannerWhoseClickOpensTheConversation) {
  testkit::NotificationService service;
  Desktop desktop;
  const auto now = [] { return text::iso_millis(std::chrono::system_clock::now()); };
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    ASSERT_TRUE(store::add_mail_account(*seeded, {.id = "acct-1", .provider = "imap", .address = "me@founder.example",
                                                  .display_name = "Founder", .auth_ref = "mail.acct-1",
                                                  .created_at = "2026-01-01T00:00:00.000Z"}));
    testkit::put_mail(*seeded, {.id = "old", .chain_id = "t-old", .account = "acct-1",
                                .subject = "Your payment failed", .received_at = now(), .noise_class = "transactional"});
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"), {"DBUS_SESSION_BUS_ADDRESS=" + service.bus_address()});
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.app .rail')"));

  // The first pass only takes note of what is there (the round may have run it already).
  Json first = s->invoke("pass_now", {{"key", "notify"}});
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  auto index = store::Store::open(desktop.index_file());
  ASSERT_TRUE(index) << index.error();
  testkit::put_mail(*index, {.id = "new", .chain_id = "t-pay", .account = "acct-1", .from_email = "billing@vendor.example",
                             .subject = "Your payment failed", .received_at = now(), .noise_class = "transactional"});
  Json second = s->invoke("pass_now", {{"key", "notify"}});
  ASSERT_TRUE(second.contains("ok")) << second.dump();

  const auto posted = service.wait_for(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].app_name, "Ovel");
  EXPECT_EQ(posted[0].summary, "A payment failed");
  EXPECT_EQ(posted[0].body, "billing@vendor.example: Your payment failed");

  // A fresh home has no folder, so the set-up page opens by itself once, over
  // the day; the notification is clicked after it, so that nothing opens
  // over the conversation it brings.
  ASSERT_TRUE(s->wait_until("return document.querySelector('.colscroll')?.dataset.view === 'setup'"))
      << s->execute("return document.body.innerText").dump();
  service.invoke(posted[0].id);
  EXPECT_TRUE(s->wait_until("const t = document.querySelector('.conversation-subject'); "
                            "return !!t && t.textContent.includes('Your payment failed') && "
                            "document.querySelector('.colscroll')?.dataset.view === 'mail'"))
      << s->execute("return document.body.innerText").dump();
  const auto deadline = std::chrono::steady_clock::now() + kMustHappen;
  std::string opened;
  while (std::chrono::steady_clock::now() < deadline &&
         (opened = testkit::read_text(*index, "SELECT opened_at FROM notifications WHERE message_id = 'new'")) == "<null>")
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(opened, "<null>");
  EXPECT_EQ(testkit::read_text(*index, "SELECT COUNT(*) FROM notifications WHERE message_id = 'old'"), "0");
}

}  // namespace
}  // namespace ovel::e2e
