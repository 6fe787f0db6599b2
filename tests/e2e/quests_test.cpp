// A quest in the real program: started from the page, run by a stand-in of
// the Claude tool chosen in the settings, and listed done with its folder.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "harness.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_claude.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// The answer goes out as text and is parsed back, so the test continues on a plain nlohmann::json
// whose members compare directly with strings and numbers.
nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

TEST(QuestsInTheProgram, AStartedQuestRunsToDoneInItsFolder) {
  Desktop desktop;
  testkit::ScriptTool claude(desktop.home() / "tools", "claude",
                             testkit::claude_says(testkit::kQuestDoneHandover));
  {
    auto s = store::Store::open(desktop.index_file());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(store::set_claude_bin_setting(*s, claude.path().string()));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json started = s->invoke("quest_start", {{"account", "org_e2e"}, {"goal", "Build the launch page"},
                                           {"budgetMinutes", 30}});
  // Reading "ok" comes after this check, so a refused command ends the test with its whole answer
  // printed.
  ASSERT_TRUE(started.contains("ok")) << started.dump();
  const auto quest = value_of(started["ok"]);
  EXPECT_EQ(quest["status"], "running");
  const std::string id = quest["id"];

  nlohmann::json listed;
  // Running out of time does not fail here: `listed` keeps the last answer, and the checks after
  // the loop then fail on the status it shows.
  for (const auto end = std::chrono::steady_clock::now() + kMustHappen; std::chrono::steady_clock::now() < end;) {
    Json answer = s->invoke("quest_list", {{"account", "org_e2e"}});
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    listed = value_of(answer["ok"]);
    if (listed.size() == 1 && listed[0]["status"] == "done") break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["status"], "done");
  EXPECT_EQ(listed[0]["runs"], 1);
  const fs::path folder = listed[0]["folder"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), desktop.home() / ".local/share/app.ovel.desktop/quests");
  EXPECT_TRUE(testkit::read_file(folder / "QUEST.md").starts_with("# Build the launch page\n"));
  EXPECT_TRUE(testkit::read_file(folder / ".ovel" / "runs" / "1.md").starts_with("# Run 1\n"));
  // A process reports its working directory with links resolved, so the listed folder is resolved
  // the same way before comparing; fs::canonical throws when the folder does not exist.
  EXPECT_EQ(claude.last_run().cwd, fs::canonical(folder));
}

}  // namespace
}  // namespace ovel::e2e
