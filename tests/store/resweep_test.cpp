// The human-mail re-sweep: its three batches, their progress keys, and what
// an interrupted call leaves behind.
#include "store/mail/resweep.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "mail_rows_fixture.h"
#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::exec;
using testing::lunch_note;
using testing::sent_to;
using testing::set_state;
using Opt = std::optional<std::string>;

// Classed human, though a second look shows it to be a promotion.
MessageRow promotion(std::string id) {
  return lunch_note({.id = std::move(id), .subject = "Special offer inside", .from_email = "deals@acme.example",
                     .noise_class = "human"});
}
// Classed human, and human on a second look.
MessageRow note(std::string id) { return lunch_note({.id = std::move(id), .noise_class = "human"}); }
// Classed human, with its body fetched at `at`.
MessageRow fetched(MessageRow m, std::string at) {
  m.body = m.snippet;
  m.detail_fetched_at = std::move(at);
  return m;
}
// Bulk mail classed human.
MessageRow bulk(std::string id, std::string from) {
  return lunch_note({.id = std::move(id), .from_email = std::move(from), .noise_class = "human", .bulk = 1});
}

class ResweepTest : public testing::MailRowsTest {
 protected:
  void SetUp() override {
    MailRowsTest::SetUp();
    own();
  }
  std::uint64_t sweep(std::uint64_t budget = 5000) {
    auto n = reclassify_human(store(), budget);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
  bool pending() {
    auto p = human_sweep_pending(store());
    EXPECT_TRUE(p) << p.error();
    return p.value_or(false);
  }
  std::string rowid(std::string_view id) { return value(id, "rowid").value_or("?"); }
  Opt swept() { return setting(key::kNoiseHumanSwept); }
  Opt body_at() { return setting(key::kNoiseHumanBodySweptAt); }
  Opt bulk_at() { return setting(key::kNoiseHumanBulkAt); }
};

TEST_F(ResweepTest, TheFirstCallRunsAllThreeBatchesAndWritesTheirKeys) {
  // An empty index: the rowid sweep finishes at once, the list cycle starts
  // over, and the body sweep, having found nothing, leaves no watermark.
  EXPECT_TRUE(pending());
  EXPECT_EQ(sweep(), 0u);
  EXPECT_EQ(swept(), Opt("1:done"));
  EXPECT_EQ(bulk_at(), Opt("0"));
  EXPECT_EQ(body_at(), std::nullopt);
  EXPECT_FALSE(pending());

  // Fetched human mail moves the watermark to the newest fetch among it.
  insert(db(), fetched(note("a"), "2026-02-10T10:00:00.000Z"));
  insert(db(), fetched(promotion("b"), "2026-02-12T10:00:00.000Z"));
  insert(db(), fetched(note("c"), "2026-02-11T10:00:00.000Z"));
  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(class_of("b"), Opt("marketing"));
  EXPECT_EQ(body_at(), Opt("2026-02-12T10:00:00.000Z"));
}

TEST_F(ResweepTest, TheRowidSweepAdvancesByFullBatchesAndFinishesOnAShortOne) {
  insert(db(), note("n1"));
  insert(db(), lunch_note({.id = "machine", .noise_class = "notification"}));
  insert(db(), note("n2"));
  insert(db(), note("n3"));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(swept(), Opt("1:" + rowid("n2")));
  EXPECT_TRUE(pending());
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(swept(), Opt("1:done"));
  EXPECT_FALSE(pending());

  // Once finished, the sweep reads no more rows and leaves its key alone.
  Conn conn = testing::raw(path());
  const std::string stamped = testing::text(conn, "SELECT updated_at FROM sync_state WHERE key = 'noise.human_swept'");
  clock().advance(std::chrono::minutes(5));
  insert(db(), promotion("late"));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(class_of("late"), Opt("human"));
  EXPECT_EQ(testing::text(conn, "SELECT updated_at FROM sync_state WHERE key = 'noise.human_swept'"), stamped);
}

TEST_F(ResweepTest, AnExactlyFullBatchIsFollowedByAnEmptyOne) {
  insert(db(), promotion("p1"));
  insert(db(), promotion("p2"));
  EXPECT_EQ(sweep(2), 2u);
  EXPECT_EQ(swept(), Opt("1:" + rowid("p2")));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(swept(), Opt("1:done"));
}

TEST_F(ResweepTest, AnUnreadableOrForeignProgressValueStartsOverFromTheFirstRow) {
  for (const char* stored : {"2:500", "1:abc", "1:", "garbage", "", "1:-7", "0:done"}) {
    SCOPED_TRACE(stored);
    exec(db(), "DELETE FROM messages");
    insert(db(), promotion("p"));
    set_state(db(), key::kNoiseHumanSwept, stored);
    EXPECT_TRUE(pending());
    EXPECT_EQ(sweep(), 1u);
    EXPECT_EQ(class_of("p"), Opt("marketing"));
    EXPECT_EQ(swept(), Opt("1:done"));
  }
  // A readable position resumes after it.
  exec(db(), "DELETE FROM messages");
  insert(db(), promotion("before"));
  insert(db(), promotion("after"));
  set_state(db(), key::kNoiseHumanSwept, "1:" + rowid("before"));
  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(class_of("before"), Opt("human"));
  EXPECT_EQ(class_of("after"), Opt("marketing"));
}

TEST_F(ResweepTest, TheListCycleStartsOverAfterAShortBatch) {
  set_state(db(), key::kNoiseHumanSwept, "1:done");
  // Bulk mail from a recent correspondent stays human, cycle after cycle.
  for (const char* id : {"l1", "l2", "l3"}) insert(db(), bulk(id, "news@friend.example"));
  insert(db(), sent_to("s", "news@friend.example", "2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(bulk_at(), Opt(rowid("l2")));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(bulk_at(), Opt("0"));
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(bulk_at(), Opt(rowid("l2")));
  // An unreadable position starts a cycle.
  set_state(db(), key::kNoiseHumanBulkAt, "l2");
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_EQ(bulk_at(), Opt(rowid("l2")));
}

TEST_F(ResweepTest, BulkMailFromASenderLastWrittenToOverAYearAgoIsDemotedOnTheNextCycle) {
  set_state(db(), key::kNoiseHumanSwept, "1:done");
  // Written to 300 days before the fixture's clock.
  insert(db(), sent_to("s", "Club <club@list.example>", "2025-05-05T09:00:00.000Z"));
  insert(db(), bulk("letter", "Club@List.example"));
  EXPECT_EQ(sweep(), 0u);
  EXPECT_EQ(class_of("letter"), Opt("human"));
  // 366 days after that message.
  clock().advance(std::chrono::hours(24 * 66));
  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(class_of("letter"), Opt("marketing"));
}

TEST_F(ResweepTest, TheBodySweepTakesOnlyBodiesFetchedAfterItsWatermark) {
  set_state(db(), key::kNoiseHumanSwept, "1:done");
  insert(db(), fetched(promotion("at-mark"), "2026-02-10T10:00:00.000Z"));
  insert(db(), fetched(promotion("after"), "2026-02-11T10:00:00.000Z"));
  MessageRow no_body = promotion("no-body");
  no_body.detail_fetched_at = "2026-02-12T10:00:00.000Z";
  insert(db(), no_body);
  set_state(db(), key::kNoiseHumanBodySweptAt, "2026-02-10T10:00:00.000Z");
  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(class_of("at-mark"), Opt("human"));
  EXPECT_EQ(class_of("after"), Opt("marketing"));
  EXPECT_EQ(class_of("no-body"), Opt("human"));
  EXPECT_EQ(body_at(), Opt("2026-02-11T10:00:00.000Z"));
}

TEST_F(ResweepTest, TheCountIsOfDemotionsNotOfRowsExamined) {
  // 15 rows examined over three batches of 5 and none demoted.
  for (int i = 0; i < 5; ++i) insert(db(), fetched(note(fmt::format("n{}", i)), "2026-02-10T10:00:00.000Z"));
  for (int i = 0; i < 5; ++i) insert(db(), bulk(fmt::format("b{}", i), "news@friend.example"));
  insert(db(), sent_to("s", "news@friend.example", "2026-01-01T00:00:00.000Z"));
  EXPECT_EQ(sweep(5), 0u);
  EXPECT_EQ(bulk_at(), Opt(rowid("b4")));

  // One message in all three batches is demoted, and counted, once.
  exec(db(), "DELETE FROM messages");
  exec(db(), "DELETE FROM sync_state WHERE key LIKE 'noise.%'");
  MessageRow everywhere = fetched(promotion("everywhere"), "2026-02-10T10:00:00.000Z");
  everywhere.bulk = 1;
  insert(db(), everywhere);
  EXPECT_EQ(sweep(), 1u);
  EXPECT_EQ(class_of("everywhere"), Opt("marketing"));
}

TEST_F(ResweepTest, AnInterruptedSweepOnlyRepeatsWork) {
  insert(db(), fetched(promotion("d1"), "2026-02-10T10:00:00.000Z"));
  insert(db(), fetched(promotion("d2"), "2026-02-11T10:00:00.000Z"));
  insert(db(), promotion("d3"));
  insert(db(), note("keep"));
  exec(db(), "CREATE TRIGGER refuse_watermark BEFORE INSERT ON sync_state WHEN NEW.key = 'noise.human_body_swept_at' "
             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
  auto failed = reclassify_human(store(), 2);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "disk I/O error");
  // The demotions stay; the keys before the failed one are written, the
  // later one is not.
  EXPECT_EQ(class_of("d1"), Opt("marketing"));
  EXPECT_EQ(class_of("d2"), Opt("marketing"));
  EXPECT_EQ(swept(), Opt("1:" + rowid("d2")));
  EXPECT_EQ(body_at(), std::nullopt);
  EXPECT_EQ(bulk_at(), std::nullopt);

  exec(db(), "DROP TRIGGER refuse_watermark");
  EXPECT_EQ(sweep(2), 1u);
  EXPECT_EQ(sweep(2), 0u);
  EXPECT_FALSE(pending());
  EXPECT_EQ(class_of("d3"), Opt("marketing"));
  EXPECT_EQ(class_of("keep"), Opt("human"));
}

TEST_F(ResweepTest, ABudgetOfZeroDoesNothing) {
  insert(db(), promotion("p"));
  EXPECT_EQ(sweep(0), 0u);
  EXPECT_EQ(class_of("p"), Opt("human"));
  EXPECT_EQ(swept(), std::nullopt);
  EXPECT_EQ(bulk_at(), std::nullopt);
}

}  // namespace
}  // namespace ovel::store
