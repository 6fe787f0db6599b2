// The launch catch-up in the real program, started local-only: it records
// the launch once and reads no hosted mailbox, and what an earlier launch
// (signed in, or from before) kept of a hosted attempt no longer stands as
// the last attempt to read the founder's mail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "harness.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "store/store.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(CatchUp, ALocalOnlyLaunchRecordsItselfAndKeepsNoHostedAttempt) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    ASSERT_TRUE(store::sync_set(*seeded, "emails.last_attempt_at", "2026-03-01T09:00:00.000Z"));
    ASSERT_TRUE(
        store::sync_set(*seeded, "emails.last_trouble", "no Ovel session on this machine — sign in to read your mail"));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  bool launched = false, cleared = false;
  const auto until = std::chrono::steady_clock::now() + kMustHappen;
  for (; std::chrono::steady_clock::now() < until && !cleared; std::this_thread::sleep_for(100ms)) {
    auto store = store::Store::open(desktop.index_file());
    if (!store) continue;
    auto facts = store::facts(*store, 100);
    ASSERT_TRUE(facts) << facts.error();
    const auto n = std::ranges::count_if(*facts, [](const auto& f) { return f.event == "launched"; });
    EXPECT_LE(n, 1);
    launched = n == 1;
    auto trouble = store::sync_get(*store, "emails.last_trouble");
    auto attempt = store::sync_get(*store, "emails.last_attempt_at");
    cleared = launched && trouble && !*trouble && attempt && !*attempt;
  }
  EXPECT_TRUE(launched);
  EXPECT_TRUE(cleared);
}

}  // namespace
}  // namespace ovel::e2e
