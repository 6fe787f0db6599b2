// The background passes' status and a test banner in the real program: the
// round's twelve passes answer in round order, and a test banner goes to the
// desktop's notification service (a recording one on a bus of the test's
// own) from "Ovel", with the action a click sends back.
#include <gtest/gtest.h>

#include "harness.h"
#include "support/notification_service.h"
#include "text/json.h"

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

}  // namespace
}  // namespace ovel::e2e
