// Task filing records: recording and undoing filings with the promotions they
// carry, the reads of the filing run, the per-day cap and the task origin,
// and a link that never takes the founder's task over.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger_testing.h"
#include "store/ledger/detail.h"
#include "store/ledger/entries.h"
#include "store/ledger/filings.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::decide;
using testing::Obligation;
using testing::oid;

// Drives the filing calls against a ledger seeded with four obligations and compares the stored
// rows as text. Writes under test go through store(), while db() seeds rows directly and reads the
// outcome back. Since one filing touches both the obligation's promotion and the task's filing
// row, the tests read the two tables together, so a write that reaches just one of them shows up.
// Times in the expected strings come from the clock set before each write, so the order of
// set_clock, record and undo matters.
class FilingTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    for (const char* id : {"o1", "o2", "o3", "o4"}) insert(db(), Obligation{.id = id, .chain_id = "c"});
  }
  // Returns whether the call wrote a filing. A refusal and an error both come back as false, but
  // an error also fails the test through the expectation inside, so EXPECT_FALSE(record(...))
  // cannot pass on a broken store.
  bool record(const char* obligation, const char* task, FiledBy by,
              std::optional<std::string_view> version = std::nullopt) {
    auto r = record_filing(store(), oid(obligation), task, by, version);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(false);
  }
  void undo(const char* task, const char* reason = "person") {
    auto s = undo_filing(store(), task, reason);
    EXPECT_TRUE(s) << s.error();
  }
  // "id>task" for every obligation that names a task, by id.
  std::string promotions() {
    // group_concat over no rows gives NULL, which COALESCE turns into an empty text. That is why
    // an expected string for a ledger without promotions starts with " # ".
    return testing::text(db(), "SELECT COALESCE(group_concat(id || '>' || promoted_task_id, ' '), '') FROM "
                               "(SELECT id, promoted_task_id FROM obligations WHERE promoted_task_id IS NOT NULL "
                               "ORDER BY id)");
  }
  // NULL columns show as "-", so a row ending in "|-|-" is a filing that has not been undone.
  std::string filings() {
    return table("task_filings", "task_id, obligation_id, filed_by, filed_version, at, undone_at, undone_reason",
                 "task_id");
  }
  std::string both() { return promotions() + " # " + filings(); }
  // Runs SQL on the store's own connection (TEMP triggers live there).
  void on_store(std::string_view sql) { testing::exec(store(), sql); }
};

TEST_F(FilingTest, AFilingPromotesItsObligationOnce) {
  EXPECT_TRUE(record("o1", "t1", FiledBy::ovel, "v1"));
  EXPECT_EQ(both(), "o1>t1 # t1|o1|ovel|v1|2026-03-01T09:00:00.000Z|-|-");
  // The promotion carries the same instant as the filing row's `at`.
  EXPECT_EQ(testing::text(db(), "SELECT promoted_at FROM obligations WHERE id = 'o1'"), "2026-03-01T09:00:00.000Z");

  const std::string before = both();
  // Moving the clock, and passing v2 below, makes an unwanted rewrite visible: a refreshed time or
  // version would differ from `before`.
  set_clock("2026-03-01T10:00:00.000Z");
  EXPECT_FALSE(record("o1", "t1", FiledBy::ovel, "v2"));  // the same filing again
  EXPECT_FALSE(record("o1", "t9", FiledBy::ovel_link));   // the obligation already names a task
  EXPECT_FALSE(record("gone", "t8", FiledBy::ovel));      // no such obligation
  EXPECT_EQ(both(), before);
}

TEST_F(FilingTest, ASecondFilingOfATaskReplacesItsRowUndoneStateIncluded) {
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel, "v1"));
  set_clock("2026-03-01T10:00:00.000Z");
  undo("t1", "ovel:conditional");
  EXPECT_EQ(both(), " # t1|o1|ovel|v1|2026-03-01T09:00:00.000Z|2026-03-01T10:00:00.000Z|ovel:conditional");

  set_clock("2026-03-01T11:00:00.000Z");
  undo("t1", "person");  // a second undo keeps the first time and reason
  EXPECT_EQ(both(), " # t1|o1|ovel|v1|2026-03-01T09:00:00.000Z|2026-03-01T10:00:00.000Z|ovel:conditional");

  // o2 is free and t1 is undone, so the filing goes through. The row is replaced whole: the
  // obligation, filer and time are new, v1 gives way to no version, and the undo time and reason
  // are cleared.
  EXPECT_TRUE(record("o2", "t1", FiledBy::ovel_link));
  EXPECT_EQ(both(), "o2>t1 # t1|o2|ovel_link|-|2026-03-01T11:00:00.000Z|-|-");
}

TEST_F(FilingTest, UndoingATaskWithoutARowStillClearsItsPromotions) {
  // Promotes two obligations by plain SQL, which leaves t9 without a filing row. The filing of o3
  // below is the control that undoing t9 must not touch.
  testing::run(db(), "UPDATE obligations SET promoted_task_id = 't9', promoted_at = ?1 WHERE id IN ('o1', 'o2')",
               testing::kLedgerNow);
  ASSERT_TRUE(record("o3", "t3", FiledBy::ovel));
  undo("t9");
  EXPECT_EQ(both(), "o3>t3 # t3|o3|ovel|-|2026-03-01T09:00:00.000Z|-|-");
  // The decision log is no part of it.
  EXPECT_EQ(table("obligation_decisions", "obligation_id"), "");
}

TEST_F(FilingTest, AFailedWriteLeavesPromotionAndFilingAsTheyWere) {
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel));
  const std::string before = both();
  // RAISE(ABORT) takes back only the statement that failed, not earlier ones in the same
  // transaction. A promotion changed before the refused write would therefore stay unless the call
  // itself rolls back.
  on_store("CREATE TEMP TRIGGER refuse_filing BEFORE INSERT ON task_filings BEGIN SELECT RAISE(ABORT, 'no "
           "filings today'); END");
  on_store("CREATE TEMP TRIGGER refuse_undo BEFORE UPDATE ON task_filings BEGIN SELECT RAISE(ABORT, 'no undo "
           "today'); END");
  // Calls the store function directly because record() would fail the test on the error expected
  // here.
  auto recorded = record_filing(store(), oid("o2"), "t2", FiledBy::ovel, std::nullopt);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), "no filings today");
  auto undone = undo_filing(store(), "t1", "person");
  ASSERT_FALSE(undone);
  EXPECT_EQ(undone.error(), "no undo today");
  EXPECT_EQ(both(), before);
}

TEST_F(FilingTest, ALinkNeverTakesTheFoundersTaskOver) {
  // The founder promoted o1 to t1; the filing run then links o2 to the same task.
  ASSERT_TRUE(mark_promoted(store(), oid("o1"), "t1"));
  // The link is accepted and o2 is promoted, yet the task's row still names o1 and person. Two
  // obligations now share t1 while one row says who filed it.
  EXPECT_TRUE(record("o2", "t1", FiledBy::ovel_link));
  EXPECT_EQ(both(), "o1>t1 o2>t1 # t1|o1|person|-|2026-03-01T09:00:00.000Z|-|-");
  auto origin = obligation_for_task(store(), "t1");
  ASSERT_TRUE(origin) << origin.error();
  EXPECT_EQ((*origin)->filed_by, "person");
  auto entry = obligation(store(), oid("o2"));
  ASSERT_TRUE(entry && *entry);
  // The entry's promoted_by follows the filer on the task's row, so o2 reads as person although it
  // was linked with ovel_link.
  EXPECT_EQ((*entry)->promoted_by, "person");

  // Ovel created t2 for o3 and linked o4 to it: the link replaces the row, and
  // undoing the link clears o4's promotion only.
  ASSERT_TRUE(record("o3", "t2", FiledBy::ovel, "v1"));
  // Unlike a person's row, one filed as ovel gives way to the link. The row now names o4, and that
  // decides what the undo below clears.
  ASSERT_TRUE(record("o4", "t2", FiledBy::ovel_link));
  undo("t2", "ovel:conditional");
  EXPECT_EQ(promotions(), "o1>t1 o2>t1 o3>t2");
}

TEST_F(FilingTest, UndoingATaskOvelCreatedClearsEveryObligationOnIt) {
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel, "v1"));
  // o2 joins t1 without a filing of its own. The row still says ovel, so the undo clears both
  // promotions, where a link's undo would clear just the linked obligation.
  testing::run(db(), "UPDATE obligations SET promoted_task_id = 't1', promoted_at = ?1 WHERE id = 'o2'",
               testing::kLedgerNow);
  undo("t1");
  EXPECT_EQ(promotions(), "");
}

TEST_F(FilingTest, TheRowOfATaskReadsBack) {
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel, "v1"));
  undo("t1");
  // Written by SQL because the FiledBy values used here offer no such filer; the table itself
  // accepts the word.
  testing::run(db(), "INSERT INTO task_filings (task_id, obligation_id, filed_by, at) VALUES ('t2', 'o2', "
                     "'robot', '2026-02-01T10:00:00.000Z')");
  auto t1 = task_filing(store(), "t1");
  ASSERT_TRUE(t1) << t1.error();
  // The clock did not move between filing and undoing, so `at` and `undone_at` are equal.
  EXPECT_EQ(*t1, (TaskFiling{.task_id = "t1",
                             .obligation_id = oid("o1"),
                             .filed_by = FiledBy::ovel,
                             .filed_version = "v1",
                             .at = "2026-03-01T09:00:00.000Z",
                             .undone_at = "2026-03-01T09:00:00.000Z",
                             .undone_reason = "person"}));
  auto t2 = task_filing(store(), "t2");
  ASSERT_TRUE(t2 && *t2);
  EXPECT_EQ((*t2)->filed_by, FiledBy::person);  // an unknown filer reads as the founder
  // A task without a row is a successful read with an empty value, not an error.
  auto none = task_filing(store(), "t3");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST_F(FilingTest, ThePerDayCapCountsCreatedTasksUndoneOrNot) {
  auto since = [&](std::string_view at) {
    auto n = ovel_filings_since(store(), at);
    EXPECT_TRUE(n) << n.error();
    // 99 matches no expected count, so a failed read cannot pass for a right answer.
    return n.value_or(99);
  };
  set_clock("2026-02-28T08:00:00.000Z");  // 25 h before now
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel));
  set_clock("2026-03-01T06:00:00.000Z");  // 3 h before now, undone since
  ASSERT_TRUE(record("o2", "t2", FiledBy::ovel));
  undo("t2");
  set_clock("2026-03-01T08:59:00.000Z");  // a minute before now
  ASSERT_TRUE(record("o3", "t3", FiledBy::ovel_link));
  ASSERT_TRUE(mark_promoted(store(), oid("o4"), "t4"));
  // Only t2 counts: t1 was filed an hour before the bound, t3 is a link and t4 was promoted by the
  // founder. Undoing t2 does not give its place back.
  EXPECT_EQ(since("2026-02-28T09:00:00.000Z"), 1u);
  EXPECT_EQ(since("2026-02-28T08:00:00.000Z"), 2u);  // the bound is included
}

TEST_F(FilingTest, StandingFilingsAreTheAssistantsStillInForce) {
  set_clock("2026-03-01T06:00:00.000Z");
  ASSERT_TRUE(record("o2", "t2", FiledBy::ovel_link));
  // The clock goes back so that t1 is filed earlier than t2 but written later. The result lists t1
  // first, so it does not follow insertion order.
  set_clock("2026-03-01T05:00:00.000Z");
  ASSERT_TRUE(record("o1", "t1", FiledBy::ovel, "v1"));
  ASSERT_TRUE(record("o3", "t3", FiledBy::ovel));
  ASSERT_TRUE(record("o4", "t4", FiledBy::ovel));
  insert(db(), Obligation{.id = "o5", .chain_id = "c"});
  ASSERT_TRUE(record("o5", "t5", FiledBy::ovel));
  undo("t3");                                             // undone
  // mark_promoted replaces a promotion that is already there, which record_filing refuses to do.
  // The row of t4 remains, but o4 no longer names that task.
  ASSERT_TRUE(mark_promoted(store(), oid("o4"), "t4b"));  // the founder moved it to another task
  testing::run(db(), "DELETE FROM obligations WHERE id = 'o5'");  // its obligation is gone
  // Any ruling by a person sets person_ruled, even "open" and even one dated before the filing.
  decide(db(), "o2", "open", "person", "2026-02-01T10:00:00.000Z");
  decide(db(), "o1", "done", "ovel", "2026-02-01T10:00:00.000Z");
  // The match on the decider is exact: "Person" with a capital does not count, so o1 stays
  // unruled. Its "done" decisions do not drop it from the standing filings either.
  decide(db(), "o1", "done", "Person", "2026-02-01T10:00:00.000Z");

  auto standing = ovel_filings_standing(store());
  ASSERT_TRUE(standing) << standing.error();
  EXPECT_EQ(*standing, (std::vector<OvelFiling>{
                           OvelFiling{.task_id = "t1",
                                      .obligation_id = oid("o1"),
                                      .filed_by = FiledBy::ovel,
                                      .filed_version = "v1",
                                      .action_text = "Send the deck",
                                      .evidence_quote = "the quote",
                                      .person_ruled = false},
                           OvelFiling{.task_id = "t2",
                                      .obligation_id = oid("o2"),
                                      .filed_by = FiledBy::ovel_link,
                                      .filed_version = std::nullopt,
                                      .action_text = "Send the deck",
                                      .evidence_quote = "the quote",
                                      .person_ruled = true},
                       }));
}

TEST_F(FilingTest, TheObligationOfATaskIsTheLastPromoted) {
  auto of = [&](const char* task) {
    auto r = obligation_for_task(store(), task);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(std::nullopt);
  };
  testing::run(db(), "UPDATE obligations SET promoted_task_id = 't1', promoted_at = ?1 WHERE id = 'o1'",
               "2026-02-01T10:00:00.000Z");
  testing::run(db(), "UPDATE obligations SET promoted_task_id = 't1', promoted_at = ?1 WHERE id = 'o2'",
               "2026-02-03T10:00:00.000Z");
  // o3 is written last and has the highest id of the three, but o2 has the latest promoted_at and
  // must win.
  testing::run(db(), "UPDATE obligations SET promoted_task_id = 't1', promoted_at = ?1 WHERE id = 'o3'",
               "2026-02-02T10:00:00.000Z");
  // No filing row exists for t1, so the origin falls back to person.
  EXPECT_EQ(of("t1"), (TaskObligation{oid("o2"), "person"}));
  ASSERT_TRUE(record("o4", "t4", FiledBy::ovel_link));
  EXPECT_EQ(of("t4"), (TaskObligation{oid("o4"), "ovel_link"}));
  EXPECT_EQ(of("t9"), std::nullopt);
}

}  // namespace
}  // namespace ovel::store
