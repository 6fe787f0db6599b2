// The full-text index follows `messages` through every write, and only
// through writes of the five columns it indexes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/store.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::MessageRow;

// The rows are written on the Store's own connection, held for the whole test.
class FtsTest : public testing::IndexTest {
 protected:
  // The base has to open the index first, because store() dereferences the optional that open()
  // fills. The guard then moves into a member, so it outlives SetUp and conn() stays usable in the
  // test body.
  void SetUp() override {
    IndexTest::SetUp();
    auto g = store().lock();
    ASSERT_TRUE(g);
    guard_.emplace(std::move(*g));
    // The snippet and the body of m1 share their words on purpose: a term can then be found
    // through either column, which the body test below relies on.
    insert(conn(), MessageRow{.id = "m1", .subject = "Quarterly numbers", .from_email = "m1@example.com",
                              .from_name = "Ana Lima", .snippet = "The café opens at nine",
                              .body = "The café opens at nine"});
    insert(conn(), MessageRow{.id = "m2", .subject = "Lunch", .from_email = "m2@example.com", .from_name = "Ben Ode",
                              .snippet = "See you at the harbour", .body = "See you at the harbour"});
  }
  Conn& conn() { return guard_->conn(); }
  // Returns the ids of the matching messages in id order, separated by spaces. The aggregate
  // yields one row even when nothing matches, so step() is expected to be true, and its NULL
  // becomes "".
  std::string hits(const std::string& query) {
    auto st = conn().prepare(
        "SELECT group_concat(id, ' ') FROM (SELECT m.id FROM messages_fts JOIN messages m ON m.rowid = messages_fts.rowid "
        "WHERE messages_fts MATCH ?1 ORDER BY m.id)");
    EXPECT_TRUE(st);
    st->bind(1, query);
    EXPECT_EQ(st->step(), true);
    return st->text(0).value_or("");
  }

  // Declared in the derived class, so it is destroyed before the base's store_, whose connection
  // it hands out.
  std::optional<Store::Guard> guard_;
};

TEST_F(FtsTest, InsertsAreSearchableWithFoldedCaseAndDiacritics) {
  EXPECT_EQ(hits("cafe"), "m1");
  EXPECT_EQ(hits("QUARTERLY"), "m1");
  EXPECT_EQ(hits("from_name:ode"), "m2");
  EXPECT_EQ(testing::fts_integrity(conn()), "");
}

TEST_F(FtsTest, UpdatingAFlagWritesNothingToTheIndex) {
  // The hits would look the same if the entry were removed and written again with equal text, so
  // the raw blocks are compared as well.
  const std::string blocks = testing::fts_blocks(conn());
  ASSERT_TRUE(conn().run("UPDATE messages SET is_read = 1, is_starred = 1, chain_id = 'c', noise_class = 'human', "
                         "gmail_category = 'primary', server_body_state = 'available' WHERE id = 'm1'"));
  EXPECT_EQ(testing::fts_blocks(conn()), blocks);
  EXPECT_EQ(hits("cafe"), "m1");
  EXPECT_EQ(testing::fts_integrity(conn()), "");
}

TEST_F(FtsTest, UpdatingTheBodyReplacesItsEntry) {
  ASSERT_TRUE(conn().run("UPDATE messages SET body = 'The bakery opens at ten' WHERE id = 'm1'"));
  EXPECT_EQ(hits("bakery"), "m1");
  // The filter on the body column is needed here, since the unfiltered term still matches through
  // the snippet.
  EXPECT_EQ(hits("body:cafe"), "");
  EXPECT_EQ(hits("cafe"), "m1") << "the snippet still holds the old words";
  EXPECT_EQ(testing::fts_integrity(conn()), "");

  // With the body already replaced, clearing the snippet removes the last "café", and clearing the
  // subject removes the one "Quarterly".
  ASSERT_TRUE(conn().run("UPDATE messages SET subject = NULL, snippet = NULL WHERE id = 'm1'"));
  EXPECT_EQ(hits("cafe"), "");
  EXPECT_EQ(hits("quarterly"), "");
  EXPECT_EQ(testing::fts_integrity(conn()), "");
}

TEST_F(FtsTest, DeletingAMessageRemovesItsHits) {
  ASSERT_TRUE(conn().run("DELETE FROM messages WHERE id = 'm2'"));
  // "harbour" stood in the snippet and the body, "ben" in the sender's name, so the removal is
  // checked through different columns.
  EXPECT_EQ(hits("harbour"), "");
  EXPECT_EQ(hits("ben"), "");
  EXPECT_EQ(testing::fts_integrity(conn()), "");
}

// The check only compares with the content table in the form with rank 1:
// an index that has drifted from `messages` passes the plain form.
TEST_F(FtsTest, TheIntegrityCheckWithRankDetectsDrift) {
  // Without this trigger the next update changes the table and leaves the old words in the index,
  // which is the drift the check has to find.
  testing::exec(conn(), "DROP TRIGGER messages_fts_update");
  ASSERT_TRUE(conn().run("UPDATE messages SET body = 'drifted' WHERE id = 'm1'"));
  EXPECT_TRUE(conn().exec("INSERT INTO messages_fts(messages_fts) VALUES('integrity-check')"));
  EXPECT_EQ(testing::fts_integrity(conn()), "database disk image is malformed");
}

}  // namespace
}  // namespace ovel::store
