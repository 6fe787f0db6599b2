// Preferences and focus hours, the log and its history, one notice sent,
// and the click on a banner.
#include <gtest/gtest.h>

#include "notify/log.h"
#include "notify/prefs.h"
#include "notify/send.h"
#include "notify_fixture.h"
#include "store/sqlite.h"

namespace ovel::notify {
namespace {

using testing::NotifyTest;

// Times become minutes since midnight: "22:00-07:00" gives 22 * 60 = 1320 and 7 * 60 = 420. Spaces
// around a time, a plus sign and missing or extra leading zeros are accepted, so "0009:5" is 545.
// A range whose two ends are equal is refused.
TEST(Focus, ParsesTheTwoTimesAndNothingElse) {
  struct Case {
    std::string_view text;
    std::optional<Focus> want;
  };
  const Case cases[] = {
      {"22:00-07:00", Focus{1320, 420}},
      {" 9:00 - 17:30 ", Focus{540, 1050}},
      {"+9:05-17:30", Focus{545, 1050}},
      {"0009:5-17:30", Focus{545, 1050}},
      {"09:00-09:00", std::nullopt},
      {"24:00-07:00", std::nullopt},
      {"09:60-10:00", std::nullopt},
      {"9-17", std::nullopt},
      {"09:00", std::nullopt},
      {"09:00-07:00-08:00", std::nullopt},
      {"-9:00-10:00", std::nullopt},
      {"9 :00-10:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Focus::parse(c.text), c.want) << c.text;
  // Writing is stricter than reading: 545 comes out zero-padded as 09:05, whatever spelling was
  // parsed.
  EXPECT_EQ((Focus{545, 1050}.text()), "09:05-17:30");
}

// The start belongs to the range and the end does not. When the start is the larger number, as in
// 1320 to 420, the range runs over midnight, so minutes 0 and 419 are inside and 420 is outside.
TEST(Focus, WithinWrapsPastMidnight) {
  const Focus night{1320, 420}, day{540, 1020};
  for (auto [m, in] : {std::pair{1319, false}, {1320, true}, {0, true}, {419, true}, {420, false}})
    EXPECT_EQ(night.within(static_cast<std::uint16_t>(m)), in) << m;
  for (auto [m, in] : {std::pair{539, false}, {540, true}, {1019, true}, {1020, false}})
    EXPECT_EQ(day.within(static_cast<std::uint16_t>(m)), in) << m;
}

// A missing value counts as on, and the stored text is compared without trimming, so " 0" leaves
// banners on.
TEST_F(NotifyTest, OnlyTheExactZeroSwitchesBannersOff) {
  EXPECT_TRUE(prefs(store())->enabled);
  for (auto [value, on] : {std::pair{"1", true}, {"yes", true}, {" 0", true}, {"0", false}}) {
    set(kEnabledKey, value);
    EXPECT_EQ(prefs(store())->enabled, on) << value;
  }
  set(kFocusKey, "not hours");
  // Stored text that does not parse reads as no focus hours instead of an error.
  EXPECT_FALSE(prefs(store())->focus);
}

// The focus text is checked before either key is written, so a refusal leaves both settings as
// they were.
TEST_F(NotifyTest, SetPrefsStoresTheTidyFormOrRefusesBeforeWriting) {
  auto p = set_prefs(store(), false, " 9:05 - 17:30 ");
  ASSERT_TRUE(p) << p.error();
  EXPECT_FALSE(p->enabled);
  EXPECT_EQ(p->focus, (Focus{545, 1050}));
  EXPECT_EQ(*store::sync_get(store(), kFocusKey), "09:05-17:30");

  // The error names the input with its outer spaces trimmed but otherwise as given: " 7:30-07:30 "
  // is reported as "7:30-07:30", not in the padded form.
  for (auto [given, named] : {std::pair{"25:00-07:00", "25:00-07:00"}, {"09:00-09:00", "09:00-09:00"},
                               {" 7:30-07:30 ", "7:30-07:30"}}) {
    auto refused = set_prefs(store(), true, std::string(given));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string("focus hours must read HH:MM-HH:MM, not `") + named + "`");
    // The refused call asked for banners on, so a "0" here proves that the switch was not written
    // ahead of the check.
    EXPECT_EQ(*store::sync_get(store(), kEnabledKey), "0");
    EXPECT_EQ(*store::sync_get(store(), kFocusKey), "09:05-17:30");
  }
  // Blank text and no value both clear the hours, and the key is then stored as an empty string.
  for (const std::optional<std::string>& cleared : {std::optional<std::string>("  "), std::optional<std::string>()}) {
    auto c = set_prefs(store(), false, cleared);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->focus);
    EXPECT_EQ(*store::sync_get(store(), kFocusKey), "");
  }
}

// The fixture pins 21:30 UTC in the Berlin zone, an hour ahead on that date, so the answer is 1350
// and not 1290.
TEST_F(NotifyTest, LocalMinuteIsTheZonesWallClock) { EXPECT_EQ(local_minute(), 22 * 60 + 30); }

const Notice kOrder{.title = "New order", .body = "Shop: order 12", .target = "thread:t1", .why = "why",
                    .kind = "order", .urgent = false};

// Runs at minute 1350, inside the focus hours 22:00-07:00. An urgent notice passes them and an
// ordinary one is held. Switching banners off stops even the urgent one, and a delivery that
// returns false gives "failed".
TEST_F(NotifyTest, SendDecidesByThePreferencesAndLogsEveryNotice) {
  ASSERT_TRUE(set_prefs(store(), true, "22:00-07:00"));
  Notice urgent = kOrder;
  urgent.urgent = true;
  EXPECT_EQ(send(app_, urgent), "shown");
  EXPECT_EQ(send(app_, kOrder), "held");
  ASSERT_TRUE(set_prefs(store(), false, std::nullopt));
  EXPECT_EQ(send(app_, urgent), "off");
  ASSERT_TRUE(set_prefs(store(), true, std::nullopt));
  accept_ = false;
  EXPECT_EQ(send(app_, kOrder), "failed");

  const auto rows = history(store(), 10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 4u);
  std::vector<std::string> deliveries;
  for (const Logged& l : *rows) deliveries.push_back(l.delivery);
  // Newest first. The clock stands still between the four sends, so the rows share one time and
  // the order cannot come from the time alone.
  EXPECT_EQ(deliveries, (std::vector<std::string>{"failed", "off", "held", "shown"}));
  // Only the shown and the failed notice reached the delivery; the held and the switched-off one
  // are logged without calling it.
  ASSERT_EQ(delivered().size(), 2u);
  EXPECT_EQ(delivered()[0].id, rows->back().id);
  EXPECT_EQ(delivered()[0].target, "thread:t1");
  EXPECT_EQ(rows->back().at, "2025-03-12T21:30:00.000Z");
}

TEST(NotifySend, WithoutAnOpenIndexFailsAndLogsNothing) {
  auto outbox = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app(outbox, {});
  // The index is managed as usual but holds a failed open, so send finds an index without a store
  // to log to.
  app.state().manage(app::Injected::Index,
                     std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  bool called = false;
  // Would report success if it were called, so "failed" must come from the missing store and not
  // from the delivery.
  ScopedDeliver d([&](auto&&...) { return called = true; });
  EXPECT_EQ(send(app, kOrder), "failed");
  EXPECT_FALSE(called);
}

TEST_F(NotifyTest, LogKeepsOneRowPerMessageAndHistoryIsNewestFirstWithinTheLimit) {
  for (int i = 0; i < 3; ++i) {
    // The message ids run m0, m1, m0, so the third row repeats the first. That is no error: log
    // succeeds but returns no id.
    auto id = log(store(), Row{.message_id = "m" + std::to_string(i % 2),
                               .at = "2025-03-12T21:30:0" + std::to_string(i) + ".000Z",
                               .kind = "order", .title = "t", .body = "b", .why = "w", .target = "thread:x",
                               .delivery = "shown", .urgent = false});
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(id->has_value(), i < 2) << i;
  }
  EXPECT_TRUE(history(store(), 0)->empty());
  const auto one = history(store(), 1);
  ASSERT_EQ(one->size(), 1u);
  // The newest row is m1 at second 01. A 02 would mean that the repeated message had added or
  // replaced a row.
  EXPECT_EQ(one->front().at, "2025-03-12T21:30:01.000Z");
}

// Calls opened directly, as a click would, with the id that the delivery received.
TEST_F(NotifyTest, AClickStampsTheFirstOpeningAndTellsThePageEachTime) {
  const std::string shown = send(app_, Notice{.title = "A <b>", .body = "b", .target = "settings:notifications",
                                               .why = "w", .kind = "test", .urgent = true});
  ASSERT_EQ(shown, "shown");
  const std::int64_t id = delivered().at(0).id;
  opened(app_, id, "settings:notifications");
  // Moves the pinned clock to 21:31, so a second stamp would be visible; opened_at must still read
  // 21:30.
  clock_.advance(std::chrono::minutes(1));
  opened(app_, id, "settings:notifications");

  const auto rows = history(store(), 50);
  ASSERT_EQ(rows->size(), 1u);
  // Compares the whole dump, which pins the key names, their order and the title kept unescaped.
  EXPECT_EQ(text::Json(rows->front()).dump(),
            R"({"id":1,"at":"2025-03-12T21:30:00.000Z","kind":"test","title":"A <b>","body":"b","why":"w",)"
            R"("urgent":true,"delivery":"shown","target":"settings:notifications",)"
            R"("opened_at":"2025-03-12T21:30:00.000Z"})");
  int events = 0;
  for (const text::Json& m : outbox_->messages())
    if (m.value("event", "") == "ovel://notice-open") {
      EXPECT_EQ(m["payload"], "settings:notifications");
      ++events;
    }
  EXPECT_EQ(events, 2);
}

}  // namespace
}  // namespace ovel::notify
