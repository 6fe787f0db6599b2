// The stored brief of a day read back as the cloud's record: what is carried
// over, what stays behind, and what a missing or damaged row gives.
#include "brief/local_brief.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brief/records.h"
#include "store/assistant/generated.h"
#include "support/temp_home.h"

namespace ovel::brief {
namespace {

using namespace std::chrono;

class LocalBrief : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  void put(std::string id, std::optional<std::string> for_date, std::string data) {
    ASSERT_TRUE(store::put_generated(*store_, {.kind = "brief",
                                               .id = std::move(id),
                                               .for_date = std::move(for_date),
                                               .data = std::move(data),
                                               .generated_at = "2026-03-04T06:00:00.000Z",
                                               .updated_at = "2026-03-04T06:30:00.000Z"}));
  }

  testkit::TempDir dir_;
  std::optional<store::Store> store_;
};

TEST_F(LocalBrief, CarriesTheStoredBriefOverAsTodays) {
  const BriefData data{"Call Ana", "Ana is **waiting**.", "qwen3:8b", std::string(kPromptVersion),
                       coverage::BriefCoverage::unread()};
  put("2026-03-04", std::nullopt, text::dump_json(text::to_json(data)));
  put("2026-03-05", "2026-03-06", R"({"content":"Later.","model":"m"})");

  const auto got = local_brief(*store_, year(2026) / March / 4);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->value(), (cloud::Brief{.id = "local:2026-03-04",
                                        .for_date = "2026-03-04",
                                        .headline = "Call Ana",
                                        .content = "Ana is **waiting**.",
                                        .generated_at = "2026-03-04T06:30:00.000Z",
                                        .is_today = true,
                                        .coverage = coverage::BriefCoverage::unread()}));

  // Another day's brief is still "today's", and keeps its own for_date.
  const auto other = local_brief(*store_, year(2026) / March / 5);
  ASSERT_TRUE(other && *other);
  EXPECT_EQ((*other)->for_date, "2026-03-06");
  EXPECT_TRUE((*other)->is_today);
  EXPECT_FALSE((*other)->headline || (*other)->coverage);
}

// The brief is stamped with the time its text was written, as the brief
// pass writes it (both instants now), however often the day's is rewritten.
TEST_F(LocalBrief, TheStampIsThatOfTheLatestText) {
  struct Case {
    const char* what;
    unsigned day;                     // of March 2026, one per case
    std::vector<std::string> writes;  // the instants of the day's writes, in order
  };
  const Case cases[] = {
      {"written once", 4, {"2026-03-04T15:24:00.000Z"}},
      {"rewritten six minutes later", 5, {"2026-03-05T15:24:00.000Z", "2026-03-05T15:30:00.000Z"}},
      {"rewritten twice", 6, {"2026-03-06T06:01:00.000Z", "2026-03-06T15:24:00.000Z", "2026-03-06T15:30:00.000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = fmt::format("2026-03-{:02}", c.day);
    for (const std::string& at : c.writes) {
      ASSERT_TRUE(store::put_generated(*store_, {.kind = "brief", .id = id, .for_date = id,
                                                 .data = R"({"content":"Written )" + at + R"(","model":"m"})",
                                                 .generated_at = at, .updated_at = at}));
    }
    const auto got = local_brief(*store_, year(2026) / March / day(c.day));
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->content, "Written " + c.writes.back());
    EXPECT_EQ((*got)->generated_at, c.writes.back());
  }
}

TEST_F(LocalBrief, GivesNothingForADayWithoutABriefAndTheReadersMessageForADamagedOne) {
  EXPECT_EQ(local_brief(*store_, year(2026) / March / 4).value(), std::nullopt);
  put("2026-03-04", "2026-03-04", R"({"content":"x"})");
  const auto damaged = local_brief(*store_, year(2026) / March / 4);
  ASSERT_FALSE(damaged);
  EXPECT_TRUE(damaged.error().starts_with("missing field `model`")) << damaged.error();
}

}  // namespace
}  // namespace ovel::brief
