// The real program with the Claude tool's path saved in its index before it
// starts (a stand-in for the tool): the AI settings show Claude ready, and a
// chat turn on the claude route runs the stand-in, whose MCP client gets the
// assistant's tools listed by the program's own MCP server, and streams the
// stand-in's answer back to the page.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"
#include "providers/routing.h"
#include "store/settings.h"
#include "store/store.h"
#include "support/fake_claude.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(ClaudeRoute, TheSavedToolRunsAChatTurnWithTheAssistantsTools) {
  Desktop desktop;
  testkit::ScriptTool claude(desktop.home() / "tools", "claude");
  const fs::path record = desktop.home() / "claude-seen.json";
  const fs::path script = desktop.home() / "fake_claude.py";
  testkit::write_file(script, testkit::fake_claude_turn(record));
  claude.set_body("exec /usr/bin/python3 " + testkit::shell_quote(script.string()) + " \"$@\"");
  {
    fs::create_directories(desktop.index_file().parent_path());
    auto s = store::Store::open(desktop.index_file());
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(store::sync_set(*s, providers::setting::kClaudeBin, claude.path().string()));
  }

  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  Json config;
  for (const auto end = std::chrono::steady_clock::now() + kMustHappen; std::chrono::steady_clock::now() < end;) {
    config = s->invoke("ai_config");
    if (config.contains("ok")) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(config.contains("ok")) << config.dump();
  EXPECT_EQ(config["ok"]["claude"]["ready"], true) << config.dump();
  EXPECT_EQ(config["ok"]["claude"]["cliPath"], claude.path().string());
  EXPECT_EQ(config["ok"]["claude"]["cliSource"], "setting");

  Json turn = s->invoke_streaming("chat", {{"model", "qwen3:8b"},
                                          {"route", "claude"},
                                          {"messages", Json::parse(R"([{"role":"user","content":"What is owed?"}])")}});
  ASSERT_TRUE(turn.contains("answer")) << turn.dump();
  EXPECT_EQ(turn["answer"]["err"], nullptr) << turn.dump();
  const Json seen = turn["seen"];
  ASSERT_EQ(seen.size(), 3u) << seen.dump();
  EXPECT_EQ(seen[0], (Json{{"event", "token"}, {"data", {{"text", "Hel"}}}}));
  EXPECT_EQ(seen[1], (Json{{"event", "token"}, {"data", {{"text", "lo"}}}}));
  EXPECT_EQ(seen[2]["event"], "done");

  const auto run = claude.last_run();
  const auto args = run.args();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args[0], "-p");
  EXPECT_EQ(args[1], "Founder: What is owed?");
  const Json got = Json::parse(testkit::read_file(record));
  ASSERT_TRUE(got.contains("tools")) << got.dump();
  const auto tools = got["tools"].get<std::vector<std::string>>();
  EXPECT_FALSE(tools.empty());
  EXPECT_EQ(std::find(tools.begin(), tools.end(), "ask_claude"), tools.end());
  // The configuration file went with the turn.
  const std::string config_path = args.back();
  EXPECT_TRUE(config_path.ends_with(".json")) << config_path;
  EXPECT_FALSE(fs::exists(config_path));
}

}  // namespace
}  // namespace ovel::e2e
