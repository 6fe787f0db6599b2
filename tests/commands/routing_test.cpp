// The routing and provider settings commands on a real index with an
// in-memory keychain: routes refused and moved, models kept only where they
// fit, the default route as stored, caps and keys, the closed index, and the
// four route rows.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "keychain/keychain.h"
#include "ollama/server.h"
#include "platform/memory_secrets.h"
#include "providers/actions.h"
#include "store/settings.h"
#include "support/temp_home.h"

namespace ovel::commands::testing {
namespace {

// Each case sends a settings command and checks two things: the configuration it answers and the
// row or keychain item it leaves behind. Routes, caps and tool paths live in the index, while
// provider keys live in the keychain, here one in memory. Chat has no route row of its own in
// these checks: its route is the default route, which agents follow until they are given their
// own. The keychain and the environment guard are set up before the commands that depend on them.
class Routing : public ::testing::Test {
 protected:
  // A read that fails marks the test as failed and then looks like an absent key, so the caller
  // can go on comparing.
  std::optional<std::string> setting(std::string_view key) {
    auto v = store::sync_get(index_.store(), key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  Json row(const Json& config, std::string_view id) {
    for (const Json& r : config["actions"])
      if (r["id"] == id) return r;
    // An unknown id gives a null value; indexing that gives null again, so the caller's comparison
    // fails without a crash.
    return {};
  }

  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  testkit::EnvGuard env_;
  IndexCommands index_;
};

TEST_F(Routing, ARouteTheActionDoesNotAllowIsRefusedAndWritesNothing) {
  EXPECT_EQ(index_.err("set_ai_action", R"({"action":"quests","route":"local"})"), "Quests cannot run on Local LLM.");
  EXPECT_EQ(index_.err("set_ai_action", R"({"action":"mail","route":"claude"})"),
            "Reading mail cannot run on Claude.");
  EXPECT_EQ(setting("ai.quests.route"), std::nullopt);
}

TEST_F(Routing, TheChatRouteIsTheDefaultRouteAndAModelThatDoesNotFitIsDropped) {
  // Two models are in play, and neither fits Claude: the one stored here and the one sent with the
  // command. The refused model must not be written, and the old one must not stay behind under the
  // new route.
  ASSERT_TRUE(store::sync_set(index_.store(), providers::setting::model(providers::Action::chat), "llama3:8b"));
  Json config = index_.ok("set_ai_action", R"({"action":"chat","route":"claude","model":"gpt-6.1-sol"})");
  EXPECT_EQ(setting("global_route"), "claude");
  EXPECT_EQ(setting("ai.chat.model"), std::nullopt);
  EXPECT_EQ(row(config, "chat")["route"], "claude");
  EXPECT_EQ(row(config, "agents")["route"], "claude");  // it follows the default route
  EXPECT_EQ(index_.ok("global_route"), "claude");
}

TEST_F(Routing, SetAllOnOvelMovesChatAndBriefOnly) {
  // Agents get a route of their own first. Without it they would follow the default route, and the
  // test could not show that set_ai_all leaves their choice alone.
  ASSERT_TRUE(store::sync_set(index_.store(), "ai.agents.route", "openai"));
  Json config = index_.ok("set_ai_all", R"({"route":"ovel"})");
  EXPECT_EQ(row(config, "chat")["route"], "ovel");
  EXPECT_EQ(row(config, "brief")["route"], "ovel");
  EXPECT_EQ(row(config, "agents")["route"], "openai");
  EXPECT_EQ(row(config, "quests")["route"], "claude");
  EXPECT_EQ(row(config, "mail")["route"], "local");
}

TEST_F(Routing, AnUnknownStoredDefaultRouteReadsAsLocal) {
  // Route names are matched with their case, so "Claude" is not "claude" and falls back to local.
  ASSERT_TRUE(store::sync_set(index_.store(), "global_route", "Claude"));
  EXPECT_EQ(index_.ok("global_route"), "local");
  EXPECT_EQ(index_.ok("set_global_route", R"({"route":"openai"})"), nullptr);
  EXPECT_EQ(index_.ok("global_route"), "openai");
}

TEST_F(Routing, CapsAndKeys) {
  // "12k" is not a whole number, so the stored text reads as no cap; it is not cut down to 12.
  ASSERT_TRUE(store::sync_set(index_.store(), "ai.claude.cap", "12k"));
  EXPECT_EQ(index_.ok("ai_config")["claude"]["capPerDay"], nullptr);
  EXPECT_EQ(index_.ok("set_provider_cap", R"({"provider":"claude","tokens":12000})")["claude"]["capPerDay"], 12000);
  EXPECT_EQ(setting("ai.claude.cap"), "12000");
  EXPECT_TRUE(index_.err("set_provider_cap", R"({"provider":"claude","tokens":-1})").starts_with("invalid args"));
  EXPECT_EQ(setting("ai.claude.cap"), "12000");
  // Zero means no cap, not a cap of nothing.
  EXPECT_EQ(index_.ok("set_provider_cap", R"({"provider":"claude","tokens":0})")["claude"]["capPerDay"], nullptr);

  Json saved = index_.ok("set_provider_key", R"({"provider":"openai","key":"  sk-test  "})");
  EXPECT_EQ(saved["openai"]["hasKey"], true);
  // Searches the whole answer, so the key may not appear under any member.
  EXPECT_EQ(saved.dump().find("sk-test"), std::string::npos);
  EXPECT_EQ(keychain::read("app.ovel.desktop", "openai-api-key").value(), "sk-test");
  // A key that is blank after trimming removes the saved item; this is how a key is deleted.
  EXPECT_EQ(index_.ok("set_provider_key", R"({"provider":"openai","key":"   "})")["openai"]["hasKey"], false);
  EXPECT_EQ(keychain::read("app.ovel.desktop", "openai-api-key").value(), std::nullopt);

  Json api = index_.ok("set_provider_flavour", R"({"provider":"claude","flavour":"api"})");
  EXPECT_EQ(api["claude"]["flavour"], "api");
  // Only an OpenAI key was saved in this test, and it has been removed, so Claude's API flavour
  // has nothing to work with.
  EXPECT_EQ(api["claude"]["ready"], false);
  EXPECT_EQ(api["claude"]["why"],
            "No Anthropic key is saved. Add one in Integrations › AI, or switch to the Claude CLI.");
}

TEST_F(Routing, WithTheIndexClosedAKeyIsStillSavedThenTheIndexErrorAnswered) {
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  // The keychain is written before the index is needed, so an error here does not mean that
  // nothing was saved.
  EXPECT_EQ(closed.err("set_provider_key", R"({"provider":"claude","key":"k1"})"), "cannot open it");
  EXPECT_EQ(keychain::read("app.ovel.desktop", "anthropic-api-key").value(), "k1");
  EXPECT_EQ(closed.err("ai_config"), "cannot open it");
  Json status = closed.ok("claude_cli_status");
  EXPECT_EQ(status["source"], "auto");
  EXPECT_EQ(status["chosen"], nullptr);
}

TEST_F(Routing, AChosenClaudeToolIsStoredAndReported) {
  // The path is stored without being required to exist; the trouble is reported in the status
  // instead.
  Json status = index_.ok("set_claude_cli", R"({"path":"/nowhere/claude"})");
  EXPECT_EQ(status["source"], "setting");
  EXPECT_EQ(status["chosen"], "/nowhere/claude");
  EXPECT_EQ(status["problem"], "Your chosen Claude binary is not there or not executable: /nowhere/claude");
  // Leaving out the path clears the choice and goes back to automatic search; the row is removed,
  // not emptied.
  EXPECT_EQ(index_.ok("set_provider_cli", R"({"provider":"claude"})")["claude"]["cliSource"], "auto");
  EXPECT_EQ(setting("claude_bin"), std::nullopt);
  EXPECT_EQ(index_.ok("set_provider_cli", R"({"provider":"openai","path":"/nowhere/codex"})")["openai"]["cliSource"],
            "setting");
  EXPECT_EQ(setting("codex_bin"), "/nowhere/codex");
  // This setter takes the name as given, even one that set_ai_action drops for Claude.
  EXPECT_EQ(index_.ok("set_global_claude_model", R"({"model":"gpt-6-sol"})"), nullptr);
  EXPECT_EQ(index_.ok("global_claude_model"), "gpt-6-sol");
}

// Local-only, the cloud relay is no place to think and is not offered;
// otherwise it is the fourth row, not ready while signed out.
TEST_F(Routing, ModelRoutesAnswersTheFourRowsInOrder) {
  env_.set("OVEL_LOCAL_ONLY", "1");
  // Points Ollama at a port where no server is expected, so one running on the test machine does
  // not change the answer.
  env_.set("OLLAMA_HOST", "127.0.0.1:1");
  Json rows = index_.ok("model_routes");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["route"], "local");
  // Whether Ollama is installed depends on the machine, so the expected text is chosen with the
  // same lookup.
  EXPECT_EQ(rows[0]["why"], ollama::find() ? "Ollama is not running at http://127.0.0.1:1."
                                             : "Ollama is not installed on this computer.");
  EXPECT_EQ(rows[1]["route"], "claude");
  EXPECT_EQ(rows[2]["route"], "openai");
  env_.unset("OVEL_LOCAL_ONLY");
  rows = index_.ok("model_routes");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3]["route"], "ovel");
  EXPECT_EQ(rows[3]["why"], "Not signed in to Ovel.");
}

}  // namespace
}  // namespace ovel::commands::testing
