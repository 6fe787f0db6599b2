// The summaries the sync pass pushes: only complete ones, in keyset order
// across every account, resumed from a cursor without a skip or a repeat.
#include "store/assistant/summaries_to_sync.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace ovel::store {
namespace {

using testing::ChainRow;
using testing::minute;

// Checks which chains summaries_to_sync offers, in what order, and how a caller pages through
// them. Each test writes chain rows through db(), calls the function through store(), and compares
// whole lists, so an extra, missing or misplaced summary fails. The cursor is a pair of updated_at
// and id, and passing the last summary's pair back asks for what follows it.
class SummariesToSync : public testing::IndexTest {
 protected:
  // A chain whose summary is complete, written at `at`.
  ChainRow summarised(std::string id, std::string at, std::string account = "acct") {
    // summarised_count is left unset, so the count a test sees comes from message_count, 7. Tests
    // of incomplete summaries start from this row and blank one field each.
    return ChainRow{.id = std::move(id),
                    .account = std::move(account),
                    .message_count = 7,
                    .summary = "They agreed on Tuesday.",
                    .summary_through_at = minute(0),
                    .summary_model = "qwen3:8b",
                    .summary_updated_at = std::move(at)};
  }
  std::vector<std::string> ids(const SummaryCursor& after, std::int64_t limit = 1000) {
    auto s = summaries_to_sync(store(), after, limit);
    // EXPECT, not ASSERT: ASSERT returns without a value, which a function returning a vector
    // cannot do. After a failure the loop below walks an empty list.
    EXPECT_TRUE(s) << s.error();
    std::vector<std::string> out;
    for (const auto& summary : s.value_or(std::vector<SummaryToSync>{})) out.push_back(summary.id);
    return out;
  }
};

TEST_F(SummariesToSync, OnlyCompleteSummariesInKeysetOrder) {
  using testing::insert;
  insert(db(), summarised("c-late", minute(3)));
  insert(db(), summarised("c-b", minute(2), "other-account"));
  insert(db(), summarised("c-a", minute(2)));
  // The incomplete rows are stamped minute(1) where they have a time, ahead of the complete ones,
  // so one let through would head the list.
  ChainRow row = summarised("empty", minute(1));
  row.summary = "";
  insert(db(), row);
  row = summarised("no-watermark", minute(1));
  row.summary_through_at.reset();
  insert(db(), row);
  row = summarised("no-model", minute(1));
  row.summary_model.reset();
  insert(db(), row);
  row = summarised("no-time", minute(1));
  row.summary_updated_at.reset();
  insert(db(), row);
  row = summarised("no-summary", minute(1));
  row.summary.reset();
  insert(db(), row);
  insert(db(), ChainRow{.id = "never-summarised"});

  // c-b, of another account, sits between two rows of "acct", so the order follows time and then
  // id, not account.
  EXPECT_EQ(ids({}), (std::vector<std::string>{"c-a", "c-b", "c-late"}));
  // c-b shares its instant with the cursor. Comparing times alone would either skip c-b or repeat
  // c-a; the id settles it.
  EXPECT_EQ(ids({.updated_at = minute(2), .id = "c-a"}), (std::vector<std::string>{"c-b", "c-late"}));
  EXPECT_EQ(ids({.updated_at = minute(2), .id = "c-b"}), std::vector<std::string>{"c-late"});
  EXPECT_EQ(ids({.updated_at = minute(3), .id = "c-late"}), std::vector<std::string>{});
}

TEST_F(SummariesToSync, TheCountIsWhatTheSummaryCovers) {
  ChainRow row = summarised("c1", minute(1));
  // 5 differs from the row's message_count of 7, so the expected 5 can only come from this field,
  // while c2 without it falls back to 7.
  row.summarised_count = 5;
  testing::insert(db(), row);
  testing::insert(db(), summarised("c2", minute(2)));  // summarised_count NULL
  auto s = summaries_to_sync(store(), {}, 10);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, (std::vector<SummaryToSync>{
                    {"c1", "They agreed on Tuesday.", minute(0), 5, "qwen3:8b", minute(1)},
                    {"c2", "They agreed on Tuesday.", minute(0), 7, "qwen3:8b", minute(2)},
                }));
}

TEST_F(SummariesToSync, ALimitTakesTheOldest) {
  // Ids fall as time rises, and i / 2 is integer division, so i = 0 and 1 give c599 and c598 at
  // the same second. The id order thus opposes the time order except within a pair.
  testing::exec(db(),
                "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 599) "
                "INSERT INTO chains (id, account, key, summary, summary_through_at, summary_model, "
                "summary_updated_at) SELECT printf('c%03d', 599 - i), 'acct', printf('k%d', i), 's', "
                "'2026-03-01T09:00:00.000Z', 'm', strftime('%Y-%m-%dT%H:%M:%fZ', '2026-03-01', "
                "printf('+%d seconds', i / 2)) FROM k");
  auto s = summaries_to_sync(store(), {}, 501);
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->size(), 501u);
  // Pairs share an instant; within each pair the lower id comes first.
  EXPECT_EQ(s->front().id, "c598");
  EXPECT_EQ((*s)[1].id, "c599");
  // The 501st row opens the pair i = 500 and 501, at 500 / 2 = 250 seconds, or 4:10. The odd limit
  // cuts that pair in two.
  EXPECT_EQ(s->back().updated_at, "2026-03-01T00:04:10.000Z");
  EXPECT_EQ(s->back().id, "c098");
  // From there, the other 99 and no repeat.
  auto rest = summaries_to_sync(store(), {.updated_at = s->back().updated_at, .id = s->back().id}, 501);
  ASSERT_TRUE(rest) << rest.error();
  ASSERT_EQ(rest->size(), 99u);
  // c099 is the other half of the cut pair, at the very instant of the cursor; a cursor on time
  // alone would lose it.
  EXPECT_EQ(rest->front().id, "c099");
}

}  // namespace
}  // namespace ovel::store
