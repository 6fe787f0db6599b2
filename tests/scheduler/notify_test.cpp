// The notify pass's body over a real index: its failures, the figures of a
// report, and the banner handed to the delivery unchanged.
#include "scheduler/notify.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "notify/send.h"
#include "rt/clock.h"
#include "store/mail/upsert.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// One call to the delivery, its fields in the order the recorder below fills them by position. The
// texts are owned copies because the recorder is given references, while the tests read the
// entries after the pass has returned.
struct Handed {
  std::int64_t id;
  std::string title, body, target;
};

// Member order matters: the recorder is declared last, so it is taken down before the list and the
// flag its lambda reaches through `this`, and the fake clock outlives the scope that installs it.
class NotifyPass : public ::testing::Test {
 protected:
  // Berlin is an hour ahead of UTC on 1 March, so the clock's 09:00Z is 10:00 local time.
  NotifyPass() { clock_.set_zone(*date::locate_zone("Europe/Berlin")); }

  // Stores one incoming message and then writes its noise class straight into the row, since no
  // sorting pass runs here. The id is spliced into the SQL, so it must hold no quote. Id "1042"
  // gives thread "t-1042", which the banner's target repeats.
  void order(const std::string& id) {
    store::NewMessage row{.id = id,
                          .account = "acct",
                          .thread_id = "t-" + id,
                          .subject = "New order #" + id,
                          .from_email = "shop@store.example",
                          .received_at = store::ReceivedAt(clock_.now()),
                          .direction = "in"};
    ASSERT_TRUE(store::upsert_messages(h_.store(), std::span(&row, 1)));
    testkit::writer_exec(h_.store(), "UPDATE messages SET noise_class = 'transactional' WHERE id = '" + id + "'");
  }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:00:00Z")};
  rt::ScopedClock scoped_{clock_};
  Harness h_;
  bool accept_ = true;
  std::vector<Handed> handed_;
  notify::ScopedDeliver recording_{[this](app::Application&, std::int64_t id, const std::string& title,
                                          const std::string& body, const std::string& target) {
    // Recorded before the answer is given, so a refused banner is in the list too.
    handed_.push_back({id, title, body, target});
    return accept_;
  }};
};

TEST_F(NotifyPass, PrimesThenHandsEachBannerOnUnchanged) {
  EXPECT_EQ(notify(h_.app(), {}, {}), did("started watching; nothing already here is news"));
  order("1042");
  EXPECT_EQ(notify(h_.app(), {}, {}), did("1 shown"));
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(std::to_string(handed_[0].id), testkit::read_text(h_.store(), "SELECT id FROM notifications"));
  EXPECT_EQ(handed_[0].title, "New order");
  EXPECT_EQ(handed_[0].body, "shop@store.example: New order #1042");
  EXPECT_EQ(handed_[0].target, "thread:t-1042");

  // A banner the system did not take still ends a run; the words say so.
  accept_ = false;
  // Needs an id of its own: a fresh message in a fresh thread gives the pass something to show
  // after 1042.
  order("1043");
  EXPECT_EQ(notify(h_.app(), {}, {}), declined("nothing needed you; 1 could not be shown by the system"));
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT delivery FROM notifications ORDER BY id DESC LIMIT 1"), "failed");
}

TEST_F(NotifyPass, FocusHoursComeFromTheSettingsAndTheLocalClock) {
  EXPECT_TRUE(notify(h_.app(), {}, {}).ok);
  h_.set("notify.focus", "09:00-12:00");  // 10:00 in Berlin
  order("1");
  EXPECT_EQ(notify(h_.app(), {}, {}), did("1 held for after focus hours"));
  // 10:00 plus two hours is 12:00 in Berlin, the window's end, which already counts as outside it.
  clock_.advance(std::chrono::hours(2));
  EXPECT_EQ(notify(h_.app(), {}, {}), did("1 named after focus hours"));
  // One banner after two runs: the run inside the window handed nothing on.
  ASSERT_EQ(handed_.size(), 1u);
  EXPECT_EQ(handed_[0].title, "While you were focused");
}

TEST_F(NotifyPass, Failures) {
  Harness closed(false);
  EXPECT_EQ(notify(closed.app(), {}, {}), declined("no index"));

  // The first run just starts the watch, so it has to come before the order; otherwise the order
  // would not be news and no row would be inserted for the trigger to stop.
  EXPECT_TRUE(notify(h_.app(), {}, {}).ok);
  order("1");
  // A TEMP trigger exists just for the connection that made it, so it has to be created on the one
  // the pass writes through.
  testkit::writer_exec(h_.store(), "CREATE TEMP TRIGGER no_log BEFORE INSERT ON notifications "
                                   "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(notify(h_.app(), {}, {}), declined("could not read the mailbox: disk full"));
  // The trigger is still in place, yet the words change: the settings are read before a
  // notification is written.
  testkit::writer_exec(h_.store(), "ALTER TABLE sync_state RENAME TO gone");
  const auto outcome = notify(h_.app(), {}, {});
  EXPECT_FALSE(outcome.ok);
  EXPECT_TRUE(outcome.said.starts_with("could not read settings: ")) << outcome.said;
  // The failed insert also kept the banner back, so nothing is delivered without its row in the
  // log.
  EXPECT_TRUE(handed_.empty());
}

}  // namespace
}  // namespace ovel::scheduler
