// The notification commands as the page calls them, with a recording
// delivery in place of the desktop's.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "notify/log.h"
#include "notify/send.h"
#include "store/settings.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Checks the notification commands on a fresh index: the preferences, the test banner and the
// history. The preferences live in the settings notify.enabled and notify.focus, which the tests
// also write directly to set up a state before calling a command. The banner test puts a counter
// in place of the desktop delivery, and the last test uses an index that failed to open.
TEST(Notifications, PreferencesAreAnsweredStoredAndRefusedAsTheFounderTypedThem) {
  IndexCommands index;
  EXPECT_EQ(index.ok("notify_prefs").dump(), R"({"enabled":true,"focus":null})");
  EXPECT_EQ(index.ok("notify_history").dump(), "[]");

  EXPECT_EQ(index.ok("notify_set_prefs", R"({"enabled":false,"focus":"22:00-07:00"})").dump(),
            R"({"enabled":false,"focus":"22:00-07:00"})");
  EXPECT_EQ(index.ok("notify_prefs").dump(), R"({"enabled":false,"focus":"22:00-07:00"})");
  // The hours are stored in one form: spaces are dropped and 9:05 is padded to 09:05.
  EXPECT_EQ(index.ok("notify_set_prefs", R"({"enabled":true,"focus":" 9:05 - 17:30 "})")["focus"], "09:05-17:30");

  EXPECT_EQ(index.err("notify_set_prefs", R"({"enabled":false,"focus":" 25:00-07:00 "})"),
            "focus hours must read HH:MM-HH:MM, not `25:00-07:00`");
  // A refused change saves nothing at all: enabled is still true although the refused call asked
  // for false.
  EXPECT_EQ(index.ok("notify_prefs").dump(), R"({"enabled":true,"focus":"09:05-17:30"})");

  for (const char* cleared : {R"({"enabled":true,"focus":""})", R"({"enabled":true,"focus":"  "})",
                              R"({"enabled":true,"focus":null})", R"({"enabled":true})"}) {
    // Set anew in each round, so a null focus afterwards comes from that call and not from the one
    // before.
    ASSERT_TRUE(store::sync_set(index.store(), "notify.focus", "10:00-11:00"));
    EXPECT_EQ(index.ok("notify_set_prefs", cleared)["focus"], nullptr) << cleared;
  }
  ASSERT_TRUE(store::sync_set(index.store(), "notify.enabled", "0"));
  // A call without enabled is refused, and its valid focus hours are not stored either.
  EXPECT_FALSE(index.err("notify_set_prefs", R"({"focus":"09:00-10:00"})").empty());
  EXPECT_EQ(index.ok("notify_prefs").dump(), R"({"enabled":false,"focus":null})");
}

TEST(Notifications, TheTestBannerIsLoggedAndTheHistoryKeepsTheNewestFifty) {
  IndexCommands index;
  int shown = 0;
  // The comma expression counts the banner and then reports it as delivered.
  notify::ScopedDeliver d([&](auto&&...) { return ++shown, true; });
  ASSERT_TRUE(store::sync_set(index.store(), "notify.enabled", "0"));
  EXPECT_EQ(index.ok("notify_test"), "off");
  const Json first = index.ok("notify_history").at(0);
  EXPECT_EQ(first["kind"], "test");
  EXPECT_EQ(first["delivery"], "off");
  EXPECT_EQ(first["urgent"], true);
  EXPECT_EQ(first["target"], "settings:notifications");
  EXPECT_EQ(first["title"], "Ovel can reach you");
  EXPECT_EQ(shown, 0);

  ASSERT_TRUE(store::sync_set(index.store(), "notify.enabled", "1"));
  // Fifty shown banners on top of the one logged while off make 51 rows. The history answers 50 of
  // them, ids 51 down to 2, so the first drops out.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(index.ok("notify_test"), "shown");
  EXPECT_EQ(shown, 50);
  const Json rows = index.ok("notify_history");
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[0]["id"], 51);
  EXPECT_EQ(rows[49]["id"], 2);
}

TEST(Notifications, WithTheIndexClosedTheTestBannerFailsAndTheRestAnswerTheGuard) {
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  // The test banner gives its outcome as an ordinary answer, so a closed index reads as "failed"
  // and not as an error.
  EXPECT_EQ(closed.ok("notify_test"), "failed");
  EXPECT_EQ(closed.err("notify_prefs"), "cannot open it");
  EXPECT_EQ(closed.err("notify_history"), "cannot open it");
  EXPECT_EQ(closed.err("notify_set_prefs", R"({"enabled":true})"), "cannot open it");
}

}  // namespace
}  // namespace ovel::commands
