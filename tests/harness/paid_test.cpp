// A turn on a paid provider: the API flavour runs the turn loop against the
// provider stand-in with the default model, a missing key or tool is the
// readiness sentence as the turn's error. The command-line road is in
// cli_turn_test.cpp.
#include "harness/paid.h"

#include <gtest/gtest.h>

#include "harness/run.h"
#include "harness/sentences.h"
#include "keychain/keychain.h"
#include "model/cli/locate.h"
#include "platform/memory_secrets.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "store/settings.h"
#include "support/fake_vendor.h"
#include "turn_fixture.h"

namespace ovel::harness::testing {
namespace {

class PaidTurn : public TurnTest {
 protected:
  void SetUp() override {
    TurnTest::SetUp();
    providers::attach(dir_ / "index.sqlite3");
    ASSERT_NE(providers::STORE.get(), nullptr);
    tools::set_claude_override("/nowhere/claude");
  }
  // The settings' store is the process's: each case leaves none behind.
  void TearDown() override {
    tools::set_claude_override(std::nullopt);
    providers::detach();
  }
  void api_flavour() {
    ASSERT_TRUE(store::sync_set(*store_, providers::setting::flavour(providers::Provider::claude), "api"));
  }
  RunParams claude(std::vector<ChatMessage> messages) {
    RunParams p = params(std::move(messages));
    p.route = model::Route::claude;
    return p;
  }

  keychain::ScopedBackend secrets_{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeVendor vendor_;
  testkit::FakeVendor::Here here_ = vendor_.point_here();
};

TEST_F(PaidTurn, TheApiFlavourRunsTheLoopOnTheProvidersDefaultModel) {
  api_flavour();
  ASSERT_TRUE(keychain::write("app.ovel.desktop", "anthropic-api-key", "k"));
  RunParams p = claude(ask("hi"));
  p.provider_model = "gpt-x";  // does not fit the claude route
  ASSERT_TRUE(run(p, recorder()));
  auto sent = vendor_.requests_to("/v1/messages");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Json::parse(sent[0].body)["model"], "claude-sonnet-5-5");
  std::string tokens;
  for (const Token& t : all<Token>()) tokens += t.text;
  EXPECT_EQ(tokens, "fake vendor answer");
  EXPECT_EQ(names().back(), "done");
}

TEST_F(PaidTurn, WithoutAKeyOrAToolTheReadinessSentenceIsTheTurnsError) {
  api_flavour();
  ASSERT_TRUE(run(claude(ask("hi")), recorder()));
  EXPECT_EQ(all<Error>(), (std::vector<Error>{
                              {"No Anthropic key is saved. Add one in Integrations › AI, or switch to the Claude CLI."}}));
  EXPECT_TRUE(vendor_.requests().empty());

  events_.clear();
  ASSERT_TRUE(store::sync_set(*store_, providers::setting::flavour(providers::Provider::claude), "cli"));
  ASSERT_TRUE(run(claude(ask("hi")), recorder()));
  auto errors = all<Error>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, "Your chosen Claude binary is not there or not executable: /nowhere/claude");
}

}  // namespace
}  // namespace ovel::harness::testing
