// The one-time alert sweep over stored classes.
#include "store/mail/alerts.h"

#include <gtest/gtest.h>

#include "mail_rows_fixture.h"
#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::exec;
using testing::lunch_note;
using Opt = std::optional<std::string>;

// Stores messages with chosen classes and subjects, runs sweep_alerts over them, and checks both
// the class each one ends with and the marker under kNoiseAlertsSwept. A sweep returns how many
// messages it moved and, once complete, sets the marker to "1"; from then on further sweeps move
// nothing. A sweep that fails leaves the marker unset, so the next one takes up what is left. This
// subject is the wording the tests use for a sure alert.
constexpr const char* kPaymentFailed = "Payment failed for invoice 1042";

// Sender and snippet are the same for all, so class and subject decide unless a test changes more.
// The class is a plain string: it can be stored empty, but not as NULL.
MessageRow machine(std::string id, std::string cls, std::optional<std::string> subject) {
  return lunch_note({.id = std::move(id), .subject = std::move(subject), .from_email = "billing@saas.example",
                     .snippet = "Details inside.", .noise_class = std::move(cls)});
}

class AlertSweepTest : public testing::MailRowsTest {
 protected:
  // A failed sweep is recorded and counted as 0, so the test goes on. The test that expects a
  // failure calls sweep_alerts itself.
  std::uint64_t sweep() {
    auto n = sweep_alerts(store());
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
};

TEST_F(AlertSweepTest, MovesAlertsAmongNotificationsAndMarketingToTransactional) {
  insert(db(), machine("payment", "notification", kPaymentFailed));
  insert(db(), machine("domain", "marketing", "Your domain acme.io expires in 3 days"));
  insert(db(), machine("order", "marketing", "New order #1042 was placed"));
  // The sender's host and the intent are read: a marketplace's message is a
  // lead, the same words from anyone else are not, and a person's ask is
  // never an alert.
  MessageRow lead = machine("lead", "notification", "You have a new message");
  lead.from_email = "no-reply@fiverr.com";
  insert(db(), lead);
  MessageRow chat = machine("chat", "notification", "You have a new message");
  insert(db(), chat);
  MessageRow ask = machine("ask", "notification", kPaymentFailed);
  ask.from_email = "ana@example.com";
  ask.intent = "ask";
  insert(db(), ask);
  insert(db(), machine("digest", "notification", "Your weekly digest"));
  // A message without a subject has nothing to match and must pass through the sweep without an
  // error.
  insert(db(), machine("blank", "notification", std::nullopt));
  // Alert wording in the text alone does not count.
  MessageRow in_body = machine("in-body", "marketing", "Monthly update");
  // The same wordings move "payment" and "domain" above, where they stand in the subject.
  in_body.body = "Payment failed for invoice 1042. Your domain expires in 3 days.";
  in_body.snippet = in_body.body;
  insert(db(), in_body);
  // Other classes are never touched.
  insert(db(), machine("human", "human", kPaymentFailed));
  insert(db(), machine("calendar", "calendar", kPaymentFailed));
  insert(db(), machine("transactional", "transactional", kPaymentFailed));
  insert(db(), machine("unclassified", "", kPaymentFailed));

  // Counts payment, domain, order and lead. The message that was transactional from the start is
  // not a move, so it must not make this 5.
  EXPECT_EQ(sweep(), 4u);
  for (const char* id : {"payment", "domain", "order", "lead"}) {
    EXPECT_EQ(class_of(id), Opt("transactional")) << id;
  }
  EXPECT_EQ(class_of("chat"), Opt("notification"));
  EXPECT_EQ(class_of("ask"), Opt("notification"));
  EXPECT_EQ(class_of("digest"), Opt("notification"));
  EXPECT_EQ(class_of("blank"), Opt("notification"));
  EXPECT_EQ(class_of("in-body"), Opt("marketing"));
  EXPECT_EQ(class_of("human"), Opt("human"));
  EXPECT_EQ(class_of("calendar"), Opt("calendar"));
  EXPECT_EQ(class_of("unclassified"), Opt(""));
  EXPECT_EQ(setting(key::kNoiseAlertsSwept), Opt("1"));
}

TEST_F(AlertSweepTest, RunsOncePerMarker) {
  // Nothing to move still completes the sweep.
  EXPECT_EQ(sweep(), 0u);
  EXPECT_EQ(setting(key::kNoiseAlertsSwept), Opt("1"));
  // Arrives after the marker was set, so it keeps its class although its subject is an alert.
  insert(db(), machine("late", "notification", kPaymentFailed));
  EXPECT_EQ(sweep(), 0u);
  EXPECT_EQ(class_of("late"), Opt("notification"));
  // Any value but "1" runs it again.
  for (const char* marker : {"0", "", "1 ", "true"}) {
    SCOPED_TRACE(marker);
    // The previous round moved the message and set the marker to "1" again. Both are put back
    // here, or the next sweep would return 0.
    exec(db(), "UPDATE messages SET noise_class = 'notification'");
    ASSERT_TRUE(sync_set(store(), key::kNoiseAlertsSwept, marker));
    EXPECT_EQ(sweep(), 1u);
    EXPECT_EQ(class_of("late"), Opt("transactional"));
  }
}

TEST_F(AlertSweepTest, AFailedUpdateLeavesTheMarkerUnsetAndTheMovesMade) {
  for (const char* id : {"a", "b", "c", "d"}) insert(db(), machine(id, "notification", kPaymentFailed));
  // An ordinary trigger is part of the database file, so it also stops the sweep's own connection.
  exec(db(), "CREATE TRIGGER refuse_c BEFORE UPDATE ON messages WHEN OLD.id = 'c' "
             "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  auto failed = sweep_alerts(store());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "database or disk is full");
  EXPECT_EQ(setting(key::kNoiseAlertsSwept), std::nullopt);
  Conn conn = testing::raw(path());
  // How far the sweep got before "c" is not fixed, so it is counted. If two were moved, the second
  // sweep must return 4 - 2 = 2.
  const std::int64_t moved = testing::integer(conn, "SELECT COUNT(*) FROM messages WHERE noise_class = 'transactional'");
  EXPECT_EQ(class_of("c"), Opt("notification"));

  exec(db(), "DROP TRIGGER refuse_c");
  EXPECT_EQ(sweep(), static_cast<std::uint64_t>(4 - moved));
  EXPECT_EQ(testing::integer(conn, "SELECT COUNT(*) FROM messages WHERE noise_class = 'transactional'"), 4);
  EXPECT_EQ(setting(key::kNoiseAlertsSwept), Opt("1"));
}

}  // namespace
}  // namespace ovel::store
