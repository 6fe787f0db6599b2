// Generated documents (the first generation time survives a rewrite) and
// items pulled from other computers (the later stamp wins, a deletion drops
// the data and the count), with the count record's JSON.
#include "store/assistant/generated.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "support/golden.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::integer;
using testing::minute;
using testing::text;

// The pinned clock starts at minute(0) and at() moves it. Pulled items carry their own stamps
// while received_at comes from this clock, so giving the two different minutes shows which one a
// column or a count was taken from.
class Generated : public testing::IndexTest {
 protected:
  // Every column of the item's row, as SQLite quotes them.
  std::string item_row(std::string_view kind, std::string_view id) {
    // quote() turns a NULL into the word NULL. Without it, one NULL column would make the whole
    // concatenation NULL and hide the others.
    return text(db(), fmt::format("SELECT quote(for_date) || ' ' || generated_at || ' ' || updated_at || ' ' || "
                                  "deleted || ' ' || quote(data) || ' ' || seq || ' ' || quote(device_id) || ' ' || "
                                  "quote(device_name) || ' ' || received_at FROM sync_items "
                                  "WHERE kind = '{}' AND id = '{}'",
                                  kind, id));
  }
  void at(int n) { clock_.set(*text::parse_rfc3339(minute(n))); }

  rt::FakeClock clock_{*text::parse_rfc3339(minute(0))};
  rt::ScopedClock pin_{clock_};
};

TEST_F(Generated, ARewriteKeepsTheFirstGenerationTime) {
  const GeneratedDoc first{.kind = "brief", .id = "2026-03-01", .for_date = "2026-03-01", .data = R"({"v":1})",
                           .generated_at = minute(1), .updated_at = minute(1)};
  ASSERT_TRUE(put_generated(store(), first));
  // Same kind and id as the first, with every other field changed. The row has to take the new
  // date, data and update time and keep minute(1) as its generation time.
  const GeneratedDoc second{.kind = "brief", .id = "2026-03-01", .for_date = "2026-03-02", .data = R"({"v":2})",
                            .generated_at = minute(5), .updated_at = minute(5)};
  ASSERT_TRUE(put_generated(store(), second));
  GeneratedDoc expected = second;
  expected.generated_at = minute(1);
  EXPECT_EQ(generated(store(), "brief", "2026-03-01").value(), expected);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM generated_docs"), 1);

  // This document has no for_date, which has to come back as nullopt and not as an empty string.
  ASSERT_TRUE(put_generated(store(), GeneratedDoc{.kind = std::string(kNarrativeKind), .id = std::string(kNarrativeId),
                                                  .data = "{}", .generated_at = minute(2), .updated_at = minute(2)}));
  EXPECT_EQ(generated(store(), kNarrativeKind, kNarrativeId).value()->for_date, std::nullopt);
  // A document that is not there is a successful result holding nothing, so callers have to tell
  // it apart from an error.
  EXPECT_EQ(generated(store(), "brief", "2026-02-28").value(), std::optional<GeneratedDoc>());
  EXPECT_EQ(generated(store(), "narrative", "2026-03-01").value(), std::optional<GeneratedDoc>())
      << "kind and id both count";
}

TEST_F(Generated, TheLaterStampWins) {
  const PulledItem v1{.kind = "brief", .id = "2026-03-01", .for_date = "2026-03-01", .generated_at = minute(1),
                      .updated_at = minute(2), .data = R"({"v":1})", .seq = 7, .device_id = "d1",
                      .device_name = "Laptop"};
  // The result is true when the item was stored and false when the row already there was kept.
  EXPECT_EQ(put_pulled_item(store(), v1), true);
  // The last column is minute(0), the clock's time on arrival, although the item itself says
  // minute(1) and minute(2).
  const std::string stored = "'2026-03-01' " + minute(1) + " " + minute(2) + " 0 '{\"v\":1}' 7 'd1' 'Laptop' " +
                             minute(0);
  EXPECT_EQ(item_row("brief", "2026-03-01"), stored);

  // The same stamp, or an earlier one, changes nothing, received_at included.
  at(5);
  // Equal stamps with different data and a higher seq: the row already stored wins the tie, and
  // seq has no say in it.
  PulledItem same = v1;
  same.data = R"({"v":"other"})";
  same.seq = 8;
  EXPECT_EQ(put_pulled_item(store(), same), false);
  // Stamped minute(1) against the stored minute(2), so it loses even though it arrives later.
  PulledItem older = same;
  older.updated_at = minute(1);
  EXPECT_EQ(put_pulled_item(store(), older), false);
  EXPECT_EQ(item_row("brief", "2026-03-01"), stored);

  // A later one replaces every column.
  const PulledItem v2{.kind = "brief", .id = "2026-03-01", .for_date = std::nullopt, .generated_at = minute(3),
                      .updated_at = minute(4), .data = R"({"v":2})", .seq = 9};
  // The stored stamp is minute(2) and this one minute(4), so it wins. The fields it leaves out
  // become NULL instead of keeping the old "d1" and "Laptop", and received_at moves to minute(5).
  EXPECT_EQ(put_pulled_item(store(), v2), true);
  EXPECT_EQ(item_row("brief", "2026-03-01"),
            "NULL " + minute(3) + " " + minute(4) + " 0 '{\"v\":2}' 9 NULL NULL " + minute(5));
}

TEST_F(Generated, DeletedItemsKeepNoDataAndDropOutOfTheCounts) {
  EXPECT_EQ(pulled_counts(store()), std::vector<PulledCount>{});
  // Builds items that differ in kind, id and update time. Their time of arrival is not set here;
  // it comes from the clock, which is why at() is called between the writes.
  const auto item = [](std::string kind, std::string id, std::string updated_at) {
    return PulledItem{.kind = std::move(kind), .id = std::move(id), .generated_at = minute(0),
                      .updated_at = std::move(updated_at), .data = "{}", .seq = 1};
  };
  ASSERT_TRUE(put_pulled_item(store(), item("summary", "c1", minute(1))));
  at(2);
  ASSERT_TRUE(put_pulled_item(store(), item("summary", "c2", minute(1))));
  ASSERT_TRUE(put_pulled_item(store(), item("brief", "2026-03-01", minute(1))));
  at(3);
  ASSERT_TRUE(put_pulled_item(store(), item("obligation", "o1", minute(1))));
  // Every item so far was updated at minute(1), yet the newest times are minutes 2 and 3: they are
  // times of arrival. The kinds come in alphabetical order.
  EXPECT_EQ(pulled_counts(store()), (std::vector<PulledCount>{{"brief", 1, minute(2)},
                                                              {"obligation", 1, minute(3)},
                                                              {"summary", 2, minute(2)}}));

  at(4);
  // Stamped minute(2), later than the stored minute(1). A deletion has to win by its stamp like
  // any other write.
  PulledItem gone = item("summary", "c2", minute(2));
  gone.deleted = true;
  // Data sent along with a deletion must not reach the table, where the column is expected to be
  // NULL.
  gone.data = R"({"sent":"anyway"})";
  EXPECT_EQ(put_pulled_item(store(), gone), true);
  EXPECT_EQ(text(db(), "SELECT quote(data) || ' ' || deleted FROM sync_items WHERE id = 'c2'"), "NULL 1");
  gone.id = "o1";
  gone.kind = "obligation";
  ASSERT_TRUE(put_pulled_item(store(), gone));
  // With c2 deleted, the newest summary falls back to c1, which arrived at minute(0). The
  // deletion's own arrival at minute(4) does not count.
  EXPECT_EQ(pulled_counts(store()), (std::vector<PulledCount>{{"brief", 1, minute(2)}, {"summary", 1, minute(0)}}))
      << "an all-deleted kind is left out; the newest is over the items that count";
}

TEST(PulledCountJson, MatchesItsGoldenFile) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  // newest_at is left empty so that the golden file also fixes how a missing time is written.
  testkit::expect_golden(dir, "PulledCount", PulledCount{.kind = "brief", .count = 12, .newest_at = std::nullopt});
}

}  // namespace
}  // namespace ovel::store
