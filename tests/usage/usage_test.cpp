// The daily caps over a real index attached as the settings' own store: the
// check, the booking under one cap for both flavours, the local day, and
// the grouping of counts in the refusal.
#include "usage/usage.h"

#include <gtest/gtest.h>

#include <thread>

#include "providers/routing.h"
#include "rt/clock.h"
#include "store/assistant/usage.h"
#include "store/settings.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::usage {
namespace {

using providers::Flavour;
using providers::Provider;

constexpr std::string_view kRefusal =
    "The daily cap for Claude is reached: 1,000,000 of 1,000,000 tokens used today. It resets at midnight, or "
    "raise it in Integrations \u203a AI.";

// "day flavour input output calls" per row of the provider, by flavour.
std::string rows(store::Store& store, std::string_view provider) {
  auto reader = store.read();
  if (!reader) return reader.error();
  auto text = reader->conn().scalar<std::string>(
      "SELECT group_concat(day || ' ' || flavour || ' ' || input_tokens || ' ' || output_tokens || ' ' || calls, "
      "', ') FROM (SELECT * FROM model_usage WHERE provider = ? ORDER BY day, flavour)",
      provider);
  if (!text) return text.error();
  return text->value_or("");
}

class Usage : public ::testing::Test {
 protected:
  void SetUp() override {
    providers::attach(dir_ / "index.sqlite3");
    ASSERT_NE(store(), nullptr);
  }
  // The settings' store is the process's: the next case attaches its own.
  void TearDown() override { providers::detach(); }
  store::Store* store() { return providers::STORE.get(); }

  testkit::TempDir dir_{"ovel-usage"};
  // 23:30 in Berlin on 1 March: local midnight is half an hour away.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T22:30:00Z"), text::find_zone("Europe/Berlin")};
  rt::ScopedClock scoped_{clock_};
};

TEST(Group, ThreeDigitsAtATimeFromTheRight) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"},
      {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (auto [n, text] : cases) EXPECT_EQ(group(n), text);
}

TEST(CheckIn, WithoutAStoreEverythingGoesAheadAndNothingIsBooked) {
  EXPECT_TRUE(check_in(nullptr, Provider::claude));
  EXPECT_EQ(used_today_in(nullptr, Provider::claude), 0u);
  record(Provider::claude, Flavour::api, 5, 5);  // no store attached: dropped
}

TEST_F(Usage, TheCapCountsBothFlavoursAndRefusesAtTheCap) {
  EXPECT_EQ(today(), "2026-03-01");
  EXPECT_TRUE(check_in(store(), Provider::claude));  // no cap
  ASSERT_TRUE(store::sync_set(*store(), "ai.claude.cap", "1000000"));

  record(Provider::claude, Flavour::cli, 499'999, 0);
  record(Provider::claude, Flavour::api, 400'000, 100'000);
  record(Provider::openai, Flavour::api, 9'000'000, 0);  // another provider's
  EXPECT_EQ(used_today_in(store(), Provider::claude), 999'999u);
  EXPECT_TRUE(check_in(store(), Provider::claude));

  record(Provider::claude, Flavour::api, 0, 1);
  auto refused = check_in(store(), Provider::claude);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kRefusal);
  EXPECT_TRUE(check_in(store(), Provider::openai));  // uncapped

  // One row per day, provider and flavour, counting calls.
  EXPECT_EQ(rows(*store(), "claude"), "2026-03-01 api 400000 100001 2, 2026-03-01 cli 499999 0 1");
}

TEST_F(Usage, ACapOfZeroOrTextIsNoCapAndMidnightStartsAfresh) {
  record(Provider::openai, Flavour::cli, 10, 10);
  for (const char* cap : {"0", "12k", "lots", "-5"}) {
    ASSERT_TRUE(store::sync_set(*store(), "ai.openai.cap", cap));
    EXPECT_TRUE(check_in(store(), Provider::openai)) << cap;
  }
  ASSERT_TRUE(store::sync_set(*store(), "ai.openai.cap", "20"));
  EXPECT_FALSE(check_in(store(), Provider::openai));

  clock_.advance(std::chrono::minutes(31));  // 00:01 local, still 1 March in UTC
  EXPECT_EQ(today(), "2026-03-02");
  EXPECT_EQ(used_today_in(store(), Provider::openai), 0u);
  EXPECT_TRUE(check_in(store(), Provider::openai));
}

TEST_F(Usage, AStoreThatCannotReadLetsTheCallThrough) {
  ASSERT_TRUE(store::sync_set(*store(), "ai.claude.cap", "10"));
  record(Provider::claude, Flavour::api, 10, 10);
  ASSERT_FALSE(check_in(store(), Provider::claude));
  {
    auto guard = store()->lock();
    ASSERT_TRUE(guard);
    ASSERT_TRUE(guard->conn().exec("DROP TABLE model_usage"));
  }
  EXPECT_EQ(used_today_in(store(), Provider::claude), 0u);
  EXPECT_TRUE(check_in(store(), Provider::claude));
  record(Provider::claude, Flavour::api, 1, 1);  // lost, without a word
}

// Fourteen hours ahead of UTC: the local day turns at 10:00Z.
TEST(UsageDay, TheLocalDayDecidesEvenFarFromUtc) {
  testkit::TempDir dir{"ovel-usage"};
  providers::attach(dir / "index.sqlite3");
  struct Detach {
    ~Detach() { providers::detach(); }
  } detach;
  rt::FakeClock clock{*text::parse_rfc3339("2026-03-01T09:59:59Z"), text::find_zone("Pacific/Kiritimati")};
  rt::ScopedClock scoped{clock};
  EXPECT_EQ(today(), "2026-03-01");
  record(Provider::openai, Flavour::api, 3, 4);
  EXPECT_EQ(used_today_in(providers::STORE.get(), Provider::openai), 7u);
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(today(), "2026-03-02");
  EXPECT_EQ(used_today_in(providers::STORE.get(), Provider::openai), 0u);
  EXPECT_EQ(rows(*providers::STORE.get(), "openai"), "2026-03-01 api 3 4 1");
}

TEST_F(Usage, ConcurrentBookingsLoseNoCall) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) record(Provider::claude, Flavour::cli, 1, 2);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(rows(*store(), "claude"), "2026-03-01 cli 1600 3200 1600");
}

}  // namespace
}  // namespace ovel::usage
