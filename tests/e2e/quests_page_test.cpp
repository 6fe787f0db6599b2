// The Quests page of the real front end in the real program: a quest started
// from the page's form is run by the stand-in Claude tool chosen in the
// settings, and its row turns done when the runner tells the window.
#include <gtest/gtest.h>

#include "harness.h"
#include "mailbox_kit.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_claude.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

// Presses the rail's "Quests" once the rail shows it.
constexpr const char* kOpenQuests =
    "const b = [...document.querySelectorAll('.rail .lens')].find((e) => e.textContent.startsWith('Quests'));"
    "if (!b) return false; b.click(); return true;";
// Opens the start form from the empty list.
constexpr const char* kOpenForm =
    "const b = [...document.querySelectorAll('.quests button')].find((e) => e.textContent === 'Start a quest');"
    "if (!b) return false; b.click(); return true;";
// Types the goal the React way and presses "Start quest".
constexpr const char* kStart =
    "const t = document.querySelector('.quest-form textarea'); if (!t) return false;"
    "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
    "set.call(t, 'Build the launch page'); t.dispatchEvent(new Event('input', { bubbles: true }));"
    "const go = document.querySelector('.quest-start button.go'); if (!go || go.disabled) return false;"
    "go.click(); return true;";
constexpr const char* kDone =
    "return [...document.querySelectorAll('.quest-row')].some((r) => r.textContent.includes('Build the launch page')"
    " && r.querySelector('.quest-badge.is-done') !== null);";

TEST(QuestsPage, AQuestStartedFromTheFormRunsToDone) {
  Desktop desktop;
  testkit::ScriptTool claude(desktop.home() / "tools", "claude",
                             "sleep 0.5; " + testkit::claude_says(testkit::kQuestDoneHandover));
  // The quests are kept under the mail account.
  ASSERT_NO_FATAL_FAILURE(seed_one_message(desktop.index_file()));
  {
    auto s = store::Store::open(desktop.index_file());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(store::set_claude_bin_setting(*s, claude.path().string()));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  ASSERT_TRUE(s->wait_until(kOpenQuests));
  ASSERT_TRUE(s->wait_until(kOpenForm)) << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until(kStart)) << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until(kDone)) << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(claude.run_count(), 1u);

  const fs::path quests = desktop.home() / ".local/share/app.ovel.desktop/quests";
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(quests)) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(folders[0].filename().string().starts_with("build-the-launch-page-"));
  EXPECT_TRUE(testkit::read_file(folders[0] / ".ovel" / "runs" / "1.md").starts_with("# Run 1\n"));
}

}  // namespace
}  // namespace ovel::e2e
