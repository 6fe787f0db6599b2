// Model usage per day, provider and flavour: the sums the daily caps read.
#include "store/assistant/usage.h"

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace ovel::store {
namespace {

using testing::text;

class ModelUsage : public testing::IndexTest {};

TEST_F(ModelUsage, CallsAddUpPerDayProviderAndFlavour) {
  // The same day, provider and flavour twice must share one row: 100 + 5 = 105 input tokens, 20 +
  // 1 = 21 output tokens and 2 calls.
  ASSERT_TRUE(usage_add(store(), "2026-03-01", "claude", "cli", 100, 20));
  ASSERT_TRUE(usage_add(store(), "2026-03-01", "claude", "cli", 5, 1));
  EXPECT_EQ(text(db(), "SELECT group_concat(flavour || ' ' || input_tokens || ' ' || output_tokens || ' ' || calls) "
                       "FROM model_usage"),
            "cli 105 21 2");

  // Each of these calls differs from the first row in flavour, provider or day, so each opens a
  // row of its own and the count becomes four.
  ASSERT_TRUE(usage_add(store(), "2026-03-01", "claude", "api", 1000, 300));
  ASSERT_TRUE(usage_add(store(), "2026-03-01", "openai", "api", 7, 7));
  ASSERT_TRUE(usage_add(store(), "2026-03-02", "claude", "cli", 9, 9));
  EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM model_usage"), 4);

  // A total joins input and output tokens over the flavours: 126 for cli and 1300 for api, so
  // 1426.
  EXPECT_EQ(usage_total(store(), "2026-03-01", "claude").value(), 105 + 21 + 1000 + 300) << "both flavours";
  EXPECT_EQ(usage_total(store(), "2026-03-01", "openai").value(), 14);
  EXPECT_EQ(usage_total(store(), "2026-03-02", "claude").value(), 18) << "the day before is not counted";
  // A day without rows totals 0 and is not an error.
  EXPECT_EQ(usage_total(store(), "2026-02-28", "claude").value(), 0);
}

}  // namespace
}  // namespace ovel::store
