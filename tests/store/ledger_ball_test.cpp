// Whose move an obligation is: the ball rule, and its recomputation over the
// ledger when the founder's addresses change.
#include "store/ledger/ball.h"

#include <gtest/gtest.h>

#include "chain_testing.h"
#include "index_fixture.h"

namespace ovel::store {
namespace {

TEST(BallRule, FollowsTheDebtorElseKeepsASide) {
  const noise::Owner owner{"me@founder.example", "alias@me.io"};
  struct Case {
    std::string_view owed_by, current, want;
  } cases[] = {
      {"me@founder.example", "them", "me"},
      {"Founder <ME@Founder.example>", "shared", "me"},
      {"me+ovel@founder.example", "them", "me"},
      {"dana@client.example, alias@me.io", "them", "me"},
      {"dana@client.example", "me", "them"},
      // Names alone place nobody: a side is kept, anything else is shared.
      {"Dana", "me", "me"},
      {"Dana", "them", "them"},
      {"Dana", "shared", "shared"},
      {"", "", "shared"},
      {"Dana", "Me", "shared"},
  };
  for (const auto& k : cases) EXPECT_EQ(ball_for(k.owed_by, k.current, owner), k.want) << k.owed_by << " " << k.current;
  // No founder addresses: every addressed debtor is someone else.
  EXPECT_EQ(ball_for("me@founder.example", "me", noise::Owner{}), "them");
}

class BallTest : public testing::IndexTest {};

TEST_F(BallTest, RecomputationCountsOnlyChangedRowsAndIsIdempotent) {
  testing::insert(db(), {.id = "ob-1", .owed_by = "alias@me.io", .ball = "them"});
  testing::insert(db(), {.id = "ob-2", .owed_by = "dana@client.example", .ball = "them"});
  testing::insert(db(), {.id = "ob-3", .owed_by = "Dana", .ball = "shared"});
  testing::insert(db(), {.id = "ob-4", .account = "other", .owed_by = "ME@FOUNDER.EXAMPLE", .ball = "shared"});
  const noise::Owner owner{"me@founder.example", "alias@me.io"};

  auto changed = recompute_ball_in_court(store(), owner);
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(*changed, 2);
  auto balls = db().prepare("SELECT group_concat(id || '=' || ball_in_court, ' ') FROM (SELECT * FROM obligations ORDER BY id)");
  ASSERT_TRUE(balls);
  ASSERT_TRUE(*balls->step());
  EXPECT_EQ(balls->text(0), std::optional<std::string>("ob-1=me ob-2=them ob-3=shared ob-4=me"));
  EXPECT_EQ(recompute_ball_in_court(store(), owner), Result<std::int64_t>(0));

  // A stopped recomputation takes nothing and changes nothing.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(recompute_ball_in_court(store(), noise::Owner{}, stop.get_token()), Result<std::int64_t>(fail("stopped")));
  EXPECT_EQ(recompute_ball_in_court(store(), noise::Owner{}), Result<std::int64_t>(2));
}

}  // namespace
}  // namespace ovel::store
