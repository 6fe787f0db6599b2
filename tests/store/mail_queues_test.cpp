// Body-fetch queues, retention and the stale-generation delete.
#include "store/mail/queues.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mail_write_fixture.h"
#include "store/mail/detail.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::listing;
using Ids = std::vector<std::string>;

// The helpers build one set of messages whose dates, classes, ids and accounts disagree with each
// other, so a queue that orders or filters by the wrong one gives a different list.
class BodyQueueTest : public testing::MailWriteTest {
 protected:
  // A message received on the given day of February 2026, with its class.
  void message(std::string id, int day, std::optional<std::string> noise_class, std::string account = "cloud-1") {
    // The day is padded to two digits because the timestamps are compared as text: "02-10" must
    // sort after "02-09".
    put({listing(id, std::move(account), fmt::format("2026-02-{:02}T12:00:00.000Z", day))});
    if (noise_class) {
      // The class is set by SQL after the put. Without one the column is left as the put wrote it.
      exec(db(), fmt::format("UPDATE messages SET noise_class = '{}' WHERE id = '{}'", *noise_class, id));
    }
  }
  // The shape every queue test starts from.
  void corpus() {
    message("human-old", 1, "human");
    message("unclassified", 2, std::nullopt);
    message("marketing-new", 9, "marketing");
    message("transactional", 5, "transactional");
    message("calendar", 6, "calendar");
    message("human-new", 8, "human");
    message("fetched", 10, "human");      // detail stored, no body
    message("with-body", 10, "human");    // body stored
    message("imap:acct:INBOX:7:1", 7, "human", "acct");
    message("graph:acct:AAMk", 4, "human", "acct");
    message("acct-hosted-looking", 3, "human", "acct");
    // A stored detail is enough to take a message out of the queues, even when it brought no body.
    ASSERT_TRUE(set_detail(store(), MessageDetail{.id = "fetched", .server_body_state = "not_found"}));
    ASSERT_TRUE(set_detail(store(), MessageDetail{.id = "with-body", .server_body_state = "available", .body = "hi"}));
  }
};

TEST_F(BodyQueueTest, HostedQueueTakesUsefulMailFirstAndNewestFirstWithin) {
  corpus();
  // Of eleven messages, two have a detail and two have imap: or graph: ids, which leaves seven.
  // The id decides, not the account, so acct-hosted-looking stays. Human and transactional mail
  // share the first rank, then comes unclassified, then the rest: marketing of day 9 waits behind
  // human mail of day 1.
  EXPECT_EQ(messages_needing_body(store(), 200).value(),
            (Ids{"human-new", "transactional", "acct-hosted-looking", "human-old", "unclassified", "marketing-new",
                 "calendar"}));
  EXPECT_EQ(messages_needing_body(store(), 2).value(), (Ids{"human-new", "transactional"}));
}

TEST_F(BodyQueueTest, AnAccountsQueueIsNewestFirstWhateverTheIdOrClass) {
  corpus();
  // Here imap: and graph: ids are included, and the days run 7, 4, 3.
  EXPECT_EQ(messages_needing_body_for(store(), "acct", 200).value(),
            (Ids{"imap:acct:INBOX:7:1", "graph:acct:AAMk", "acct-hosted-looking"}));
  EXPECT_EQ(messages_needing_body_for(store(), "nobody", 200).value(), Ids{});
}

TEST_F(BodyQueueTest, BodiesAtRiskAreThoseOfTheWindowOldestFirstWithinAClass) {
  corpus();
  const std::string from = "2026-02-02T12:00:00.000Z";  // unclassified, exactly
  const std::string to = "2026-02-08T12:00:00.000Z";    // human-new, exactly
  // The start of the window is included and the end is not: day 2 is in, day 8 is out. The graph:
  // and imap: messages of days 4 and 7 are left out as well.
  EXPECT_EQ(bodies_at_risk(store(), from, to, 200).value(),
            (Ids{"acct-hosted-looking", "transactional", "unclassified", "calendar"}));
  // Timestamps begin with a digit, so "" sorts before them and "~" after them, which opens the
  // window at both ends.
  EXPECT_EQ(bodies_at_risk(store(), "", "~", 1).value(), Ids{"human-old"});
}

TEST_F(BodyQueueTest, ALimitOfZeroAnswersNothingAndAHugeOneEverything) {
  corpus();
  EXPECT_EQ(messages_needing_body(store(), 0).value(), Ids{});
  EXPECT_EQ(messages_needing_body_for(store(), "acct", 0).value(), Ids{});
  EXPECT_EQ(bodies_at_risk(store(), "", "~", 0).value(), Ids{});
  // This value does not fit SQLite's signed 64-bit integers, yet it must still act as a limit that
  // cuts nothing.
  EXPECT_EQ(messages_needing_body(store(), UINT64_MAX).value().size(), 7u);
}

TEST_F(BodyQueueTest, PurgeHorizonIsTheNewestPurgedMessage) {
  EXPECT_EQ(purge_horizon(store()).value(), std::nullopt);
  message("a", 3, "human");
  message("b", 9, "human");
  message("c", 20, "human");
  // c is the newest of the three but is not purged, so the horizon stops at day 9, not day 20.
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(set_detail(store(), MessageDetail{.id = id, .server_body_state = "purged"}));
  }
  EXPECT_EQ(purge_horizon(store()).value(), "2026-02-09T12:00:00.000Z");
}

TEST_F(BodyQueueTest, DeletingAGenerationLeavesEverythingElse) {
  // Each id beyond the first two misses the deletion for one reason: another generation, folder,
  // account or letter case. 60 shows why the prefix ends in a colon.
  put({listing("imap:acct:INBOX:6:1", "acct"), listing("imap:acct:INBOX:6:22", "acct"),
       listing("imap:acct:INBOX:7:1", "acct"), listing("imap:acct:INBOX:60:1", "acct"),
       listing("imap:acct:Sent:6:1", "acct"), listing("imap:acct:INBOX:6:1x", "other"),
       listing("imap:acct:IN_OX:6:1", "acct"), listing("imap:acct:inbox:6:1", "acct")});
  EXPECT_EQ(delete_messages_with_prefix(store(), "acct", "imap:acct:INBOX:6:").value(), 2u);
  EXPECT_EQ(ids(), "imap:acct:INBOX:60:1 imap:acct:INBOX:6:1x imap:acct:INBOX:7:1 imap:acct:IN_OX:6:1 "
                   "imap:acct:Sent:6:1 imap:acct:inbox:6:1");
  // Read as a LIKE pattern, IN_OX would match the INBOX messages too and the count would be higher
  // than 1.
  EXPECT_EQ(delete_messages_with_prefix(store(), "acct", "imap:acct:IN_OX:").value(), 1u) << "_ is no wildcard";
  EXPECT_EQ(delete_messages_with_prefix(store(), "acct", "imap:acct:%").value(), 0u) << "% is no wildcard";
  EXPECT_EQ(delete_messages_with_prefix(store(), "acct", "").value(), 0u) << "an empty prefix deletes nothing";
  EXPECT_EQ(ids(), "imap:acct:INBOX:60:1 imap:acct:INBOX:6:1x imap:acct:INBOX:7:1 imap:acct:Sent:6:1 "
                   "imap:acct:inbox:6:1");
  EXPECT_EQ(fts(), "");
}

}  // namespace
}  // namespace ovel::store
