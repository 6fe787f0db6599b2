// Banners on the desktop: the notification layer against the test kit's
// notification service on a private session bus.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/application.h"
#include "notify/log.h"
#include "notify/send.h"
#include "platform/notice.h"
#include "store/index.h"
#include "support/notification_service.h"
#include "support/temp_home.h"

namespace ovel::notify {
namespace {

// Joins a real Application and index to a recording outbox, so a test can follow a banner from
// send to the click event. The member order matters: index_ opens a file inside dir_ and app_
// takes outbox_, so each must come after what it uses.
class Desktop : public ::testing::Test {
 protected:
  Desktop() { app_.state().manage(app::Injected::Index, index_); }
  // Dereferences without a check, so it relies on the index in the temp folder having opened.
  store::Store& store() { return **index_->store(); }
  std::vector<text::Json> opened_events() {
    std::vector<text::Json> out;
    for (const text::Json& m : outbox_->messages())
      if (m.value("event", "") == "ovel://notice-open") out.push_back(m["payload"]);
    return out;
  }
  // Waits (a little) until `n` click events have arrived.
  std::vector<text::Json> wait_opened(std::size_t n) {
    // Polls up to 500 times with 10 ms between, about five seconds. On a timeout it returns what
    // has arrived, so callers check the size.
    for (int i = 0; i < 500 && opened_events().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return opened_events();
  }

  testkit::TempDir dir_{"ovel-desktop"};
  std::shared_ptr<store::Index> index_ =
      std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"));
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, {}};
};

const Notice kTest{.title = "Ovel can reach you",
                   .body = "This is what a notification looks like. Click it to open Settings.",
                   .target = "settings:notifications",
                   .why = "You asked for a test from Settings.",
                   .kind = "test",
                   .urgent = true};

// Clicks travel over the bus and arrive later, which is why the test waits for events before it
// looks at the log.
TEST_F(Desktop, ABannerReachesTheServiceAndEachClickOpensItsTarget) {
  testkit::NotificationService service;
  ASSERT_EQ(send(app_, kTest), "shown");
  const auto posted = service.wait_for(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].app_name, "Ovel");
  EXPECT_EQ(posted[0].summary, "Ovel can reach you");
  EXPECT_EQ(posted[0].body, kTest.body);
  EXPECT_EQ(posted[0].hints.at("desktop-entry"), "app.ovel.desktop");
  ASSERT_FALSE(posted[0].actions.empty());
  EXPECT_EQ(posted[0].actions[0], "default");

  // Another action and another banner's click open nothing.
  service.invoke(posted[0].id, "other");
  // An id that differs from the posted one, standing for another banner's click.
  service.invoke(posted[0].id + 7);
  service.invoke(posted[0].id);
  ASSERT_EQ(wait_opened(1).size(), 1u);
  const auto first = history(store(), 1)->at(0).opened_at;
  ASSERT_TRUE(first);
  // Lets the clock move on, so that a second stamp would differ from the first and show up in the
  // comparison of opened_at.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  service.invoke(posted[0].id);
  const auto events = wait_opened(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], "settings:notifications");
  EXPECT_EQ(history(store(), 1)->at(0).opened_at, first);

  service.close(posted[0].id);
  service.invoke(posted[0].id);
  // An event that must not come cannot be waited for, so a fixed pause gives it the chance to
  // arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(opened_events().size(), 2u);
}

// Calls the platform layer directly, without send. Notification servers may read the body as
// markup, so the characters of "<b>" must arrive as text.
TEST_F(Desktop, TheBodyGoesOutEscaped) {
  testkit::NotificationService service;
  ASSERT_TRUE(platform::deliver(platform::Banner{.app_name = "Ovel", .title = "t", .body = "<b>a & b</b>"}, [] {}));
  const auto posted = service.wait_for(1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, "&lt;b&gt;a &amp; b&lt;/b&gt;");
  service.close(posted[0].id);
}

TEST_F(Desktop, WithNoServiceOnTheBusTheBannerStillCountsAsShown) {
  testkit::NotificationService bus_only(false);
  EXPECT_EQ(send(app_, kTest), "shown");
  // The row is read again after a pause, so a late change from "shown" to something else would be
  // noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(history(store(), 1)->at(0).delivery, "shown");
  EXPECT_TRUE(opened_events().empty());
}

}  // namespace
}  // namespace ovel::notify
