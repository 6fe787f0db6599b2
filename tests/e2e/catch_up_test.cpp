// The launch catch-up in the real program, started local-only: it keeps why
// Ovel's mailbox was not read and records the launch once.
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

TEST(CatchUp, ALocalOnlyLaunchKeepsWhyTheMailboxWasNotRead) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  const fs::path file = desktop.home() / ".local/share/app.ovel.desktop/index.sqlite3";

  std::optional<std::string> trouble;
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    auto store = store::Store::open(file);
    if (!store) continue;
    auto v = store::sync_get(*store, "emails.last_trouble");
    if (v && *v) {
      trouble = *v;
      auto facts = store::facts(*store, 100);
      ASSERT_TRUE(facts) << facts.error();
      EXPECT_EQ(std::ranges::count_if(*facts, [](const auto& f) { return f.event == "launched"; }), 1);
      break;
    }
  }
  EXPECT_EQ(trouble, "local-only mode: Ovel's mailbox is not read. Connect a mailbox directly to fill the index.");
}

}  // namespace
}  // namespace ovel::e2e
