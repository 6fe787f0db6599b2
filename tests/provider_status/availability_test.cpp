// The route picker's readiness list against the fake local model server, a
// temp index as the settings' own store and an in-memory keychain holding
// (or not) the cloud session.
#include "provider_status/availability.h"

#include <gtest/gtest.h>

#include <memory>

#include "auth/tokens.h"
#include "keychain/keychain.h"
#include "model/cli/codex.h"
#include "model/cli/locate.h"
#include "platform/memory_secrets.h"
#include "ollama/server.h"
#include "providers/catalogue.h"
#include "providers/routing.h"
#include "support/endless_body.h"
#include "support/fake_ollama.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::providers {
namespace {

using namespace std::chrono_literals;
using model::Availability;
using model::Route;

// Shared by the cases where the server answers 200 but yields no usable model name.
constexpr std::string_view kNoModels = "Ollama is running but has no models. Try `ollama pull qwen3:8b`.";

class Availabilities : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.isolate_path();
    // With this variable set the list has three records, and the tests that read index 3 would go
    // past its end.
    home_.unset_env("OVEL_LOCAL_ONLY");
    tools::set_claude_override(claude_.path().string());
    // Nothing exists at this path, so the Codex route is not ready and its message quotes the
    // path.
    codex::set_override((home_.root() / "no-codex").string());
    providers::attach(home_.root() / "index.sqlite3");
    ASSERT_NE(providers::STORE.get(), nullptr);
  }
  void store_session() {
    // Puts the session straight into the backend that scoped_ installs. An expires_at of 1 still
    // makes the cloud route ready in these tests, so the list goes by the session being there.
    secrets_->put(std::string(auth::kTokenService), std::string(auth::kTokenAccount),
                  text::dump_json(text::to_json(auth::Tokens{.access_token = "a", .refresh_token = "r", .expires_at = 1})));
  }
  std::vector<std::string> ids(std::span<const providers::CatalogueModel> models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.emplace_back(m.id);
    return out;
  }

  // Declared first because the tuning and the script tool build their paths from it.
  testkit::TempHome home_;
  tools::ScopedTuning tuning_{tools::Tuning{.system_root = home_.root() / "system"}};
  testkit::ScriptTool claude_{home_.root() / "tools", "claude"};
  // Shared so that the test can write to the same backend the keychain reads.
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  auth::AuthState auth_;
};

TEST_F(Availabilities, FourRecordsInTheirOrderWhateverTheirState) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b", "gemma3:4b", "qwen3:8b"}});
  store_session();
  const auto got = availability(ollama.base_url(), &auth_);
  ASSERT_EQ(got.size(), 4u);
  // The server's names come back sorted, and the duplicate is kept.
  EXPECT_EQ(got[0], (Availability{Route::local, true, std::nullopt, {"gemma3:4b", "qwen3:8b", "qwen3:8b"}}));
  // A ready route still carries its "why" key, as null, so the page can read the field in either
  // state.
  EXPECT_EQ(text::dump_json(text::to_json(got[0])),
            R"({"route":"local","ready":true,"why":null,"models":["gemma3:4b","qwen3:8b","qwen3:8b"]})");
  EXPECT_EQ(got[1], (Availability{Route::claude, true, std::nullopt, ids(providers::claude_models())}));
  // A route that is not ready still lists its catalogue models, next to the reason it cannot be
  // used.
  EXPECT_EQ(got[2], (Availability{Route::openai, false,
                                  "Your chosen Codex binary is not there or not executable: " +
                                      (home_.root() / "no-codex").string(),
                                  ids(providers::openai_models())}));
  // Pins the catalogue's size, since the comparison above would also pass if both sides were
  // empty.
  EXPECT_EQ(got[2].models.size(), 8u);
  EXPECT_EQ(got[3], (Availability{Route::ovel, true, std::nullopt, {}}));
}

TEST_F(Availabilities, TheCloudNeedsBothASignInStateAndAStoredSession) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  const Availability not_signed_in{Route::ovel, false, "Not signed in to Ovel.", {}};
  // First the sign-in state without a stored session, then below the session without the state.
  // Either half alone gives the same record.
  EXPECT_EQ(availability(ollama.base_url(), &auth_)[3], not_signed_in);
  store_session();
  EXPECT_EQ(availability(ollama.base_url(), nullptr)[3], not_signed_in);
}

// Local-only, there is no cloud: the relay is not offered among the places
// to think, where it would read "Not signed in to Ovel.".
TEST_F(Availabilities, ALocalOnlyInstallOffersNoCloudRelay) {
  testkit::FakeOllama ollama({.models = {"qwen3:8b"}});
  store_session();
  // Set after a session is stored, so it is the setting that removes the relay and not a missing
  // sign-in.
  home_.set_env("OVEL_LOCAL_ONLY", "1");
  std::vector<Route> routes;
  for (const Availability& a : availability(ollama.base_url(), &auth_)) routes.push_back(a.route);
  EXPECT_EQ(routes, (std::vector<Route>{Route::local, Route::claude, Route::openai}));
}

TEST_F(Availabilities, ALocalServerWithoutModelsOrNotAnswering) {
  testkit::FakeOllama ollama;
  struct Case {
    testkit::CannedReply reply;
    std::string why;
  };
  const std::string not_running = "Ollama is not running at " + ollama.base_url() + ".";
  // The first three are successful answers without a usable name: an empty list, a body that is
  // not JSON, and an entry lacking "name". The last does name a model, but its 500 status decides
  // and the body is not used.
  const Case cases[] = {
      {{.status = 200, .body = R"({"models":[]})", .content_type = "application/json"}, std::string(kNoModels)},
      {{.status = 200, .body = "<html>", .content_type = "text/html"}, std::string(kNoModels)},
      {{.status = 200, .body = R"({"models":[{"model":"x"}]})", .content_type = "application/json"},
       std::string(kNoModels)},
      // A refusal is the server's own, not its absence.
      {{.status = 500, .body = R"({"models":[{"name":"x"}]})", .content_type = "application/json"},
       "Ollama returned 500 Internal Server Error from /api/tags."},
  };
  for (const Case& c : cases) {
    ollama.reply("GET", "/api/tags", c.reply);
    const Availability a = availability(ollama.base_url(), &auth_)[0];
    EXPECT_EQ(a, (Availability{Route::local, false, c.why, {}})) << c.reply.body;
  }

  // Shortens the wait for the model list, so the hanging server below costs about 200 ms.
  ScopedTagsLimit limit(200ms);
  ollama.hang("GET", "/api/tags");
  // A server that accepts the request but does not answer in time is reported as not running.
  EXPECT_EQ(availability(ollama.base_url(), &auth_)[0].why, not_running);
  // A server never seen, with nothing installed, is not there at all.
  EXPECT_EQ(availability("http://127.0.0.1:1", &auth_)[0].why,
            ollama::find() ? "Ollama is not running at http://127.0.0.1:1."
                           : "Ollama is not installed on this computer.");
}

// A model list that never ends is read to its cap, and the route says so
// rather than that the server has no models.
TEST_F(Availabilities, AModelListThatNeverEndsStopsAtItsCap) {
  // The opening starts a model name whose string is not closed, so there is no complete JSON to
  // parse at any point.
  testkit::EndlessBody endless({.opening = R"({"models":[{"name":")"});
  const Availability a = availability(endless.base_url(), &auth_)[0];
  // Checked first and fatally, so that a message that swallowed the endless body is not printed in
  // full by the comparison below.
  ASSERT_LT(a.why.value_or("").size(), 1000u);
  EXPECT_EQ(a, (Availability{Route::local, false,
                             "Ollama's model list went past 4 MiB without ending, so Ovel stopped reading it.", {}}));
  // The reader has to hang up at its cap; merely ignoring the rest would leave the server sending.
  EXPECT_TRUE(endless.wait_gone(10s));
  // 4u << 20 is 4,194,304 bytes, the 4 MiB in the message. The allowance covers bytes already sent
  // but not yet read when the connection closed.
  EXPECT_LT(endless.bytes_sent(), (4u << 20) + testkit::kInFlight);
}

}  // namespace
}  // namespace ovel::providers
