// The chat command through the bridge and the dispatcher on a real index,
// with the scripted model server as the local route: the agent check, the
// Ovel route's refusals, the workspace, the messages argument, the plain
// chat without an index, personalisation, and the choice of models; then the
// local model server's commands.
#include <gtest/gtest.h>

#include "harness/scripted_model.h"
#include "harness/sentences.h"
#include "index_harness.h"
#include "model/cli/locate.h"
#include "personal/personal.h"
#include "providers/actions.h"
#include "store/assistant/agents.h"
#include "store/settings.h"
#include "support/endless_body.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::commands::testing {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedModel;

// Makes chat calls and looks at three places: the call's own answer, the events posted on channel
// 7, and the request bodies the scripted model received. A turn that is refused still answers null
// and reports its reason as an error event, while an unreadable argument or workspace fails the
// call itself. An empty `bodies()` shows that no model round was started. The second fixture puts
// a fake Ollama behind the same host variable and tests the model list, setup and status commands.
constexpr std::string_view kAgentsOnOvel = "Agents can't run on Ovel AI. Choose where they run in Integrations › AI.";

class ChatCommand : public ::testing::Test {
 protected:
  // Runs after `index_` is built, so these settings work because the commands read the environment
  // when they are called.
  void SetUp() override {
    env_.set("OVEL_LOCAL_ONLY", "1");
    env_.set("OLLAMA_HOST", model_.base_url());
  }
  // One chat call with these extra arguments (JSON members, no braces);
  // answers its answer message.
  Json chat(IndexCommands& index, std::string_view extra = "") {
    std::string args = R"({"model":"m","messages":[{"role":"user","content":"hi"}],"onEvent":{"channel":7}})";
    // Drops the closing brace and appends the members: `"agent":"a1"` turns `...{"channel":7}}`
    // into `...{"channel":7},"agent":"a1"}`. An empty `extra` must skip this, or a dangling comma
    // would break the JSON.
    if (!extra.empty()) args = args.substr(0, args.size() - 1) + "," + std::string(extra) + "}";
    return index.call("chat", args);
  }
  // Takes the index as a parameter because some tests build their own, each with its own channel
  // 7.
  std::vector<std::string> errors(IndexCommands& index) {
    std::vector<std::string> out;
    for (const Json& e : index.events(7))
      if (e["event"] == "error") out.push_back(e["data"]["message"].get<std::string>());
    return out;
  }
  // Writes to `index_` alone, so a test that builds another IndexCommands does not see this agent.
  // The agent is marked as created by Ovel, and without `approved_at` it counts as waiting for
  // approval.
  void put_agent(bool approved) {
    agents::Agent a;
    a.id = "a1";
    a.account = "acct";
    a.name = "Scout";
    a.role = std::string(agents::kRoleWorker);
    a.created_by = std::string(agents::kCreatedByOvel);
    a.created_at = a.updated_at = "2026-01-01T00:00:00.000Z";
    if (approved) a.approved_at = "2026-01-02T00:00:00.000Z";
    ASSERT_TRUE(store::put_agent(index_.store(), a));
  }

  // `env_` is declared first and so destroyed last, after the model server and the index that were
  // used under its settings.
  testkit::EnvGuard env_;
  ScriptedModel model_;
  IndexCommands index_;
};

TEST_F(ChatCommand, APlainTurnStreamsAndAnswersNull) {
  Json a = chat(index_);
  EXPECT_EQ(a["ok"], nullptr) << a.dump();
  auto events = index_.events(7);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["event"], "token");
  EXPECT_EQ(events.back()["event"], "done");
}

TEST_F(ChatCommand, AnUnapprovedAgentIsRefusedOnceWithoutAModelCall) {
  put_agent(false);
  Json a = chat(index_, R"("agent":"a1")");
  EXPECT_EQ(a["ok"], nullptr) << a.dump();
  EXPECT_EQ(errors(index_), (std::vector<std::string>{
                                "Scout was created by Ovel and has not been approved yet. Approve it in Agents to let "
                                "it work."}));
  // The error is the single event: no `done` follows a refused turn.
  EXPECT_EQ(index_.events(7).size(), 1u);
  EXPECT_TRUE(model_.bodies().empty());
}

TEST_F(ChatCommand, TheOvelRouteIsRefusedByWhereTheTurnCameFrom) {
  // The surface is matched exactly. A capital letter or a trailing space is enough to get the
  // agents' sentence instead of the chat's.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"interactive", std::string(harness::sentence::kOvelFromChat)},
      {"Interactive", std::string(kAgentsOnOvel)},
      {"interactive ", std::string(kAgentsOnOvel)},
  };
  for (const auto& [surface, sentence] : cases) {
    // A fresh index for each case keeps the events of earlier cases out of channel 7.
    IndexCommands index;
    Json a = chat(index, R"("route":"ovel","surface":")" + surface + "\"");
    EXPECT_EQ(a["ok"], nullptr) << a.dump();
    EXPECT_EQ(errors(index), (std::vector<std::string>{sentence})) << surface;
  }
  EXPECT_TRUE(model_.bodies().empty());
}

TEST_F(ChatCommand, ABlankWorkspaceIsNoneAndAnUntrimmedOneIsOpenedAsSent) {
  Json blank = chat(index_, R"("workspace":"   ")");
  EXPECT_EQ(blank["ok"], nullptr) << blank.dump();
  EXPECT_EQ(index_.events(7).back()["event"], "done");

  IndexCommands other;
  Json missing = chat(other, R"("workspace":" /nope")");
  ASSERT_TRUE(missing.contains("err")) << missing.dump();
  // The two spaces are intended: one belongs to the sentence, the other is the leading space of
  // the path, kept as sent.
  EXPECT_TRUE(missing["err"].get<std::string>().starts_with("cannot open  /nope: ")) << missing.dump();
  EXPECT_TRUE(other.events(7).empty());
}

TEST_F(ChatCommand, ABadMessageFailsTheCallBeforeAnyRound) {
  // The first message is valid and the second has a number as its role. The list is read whole
  // before anything runs, so the good message does not reach the model either.
  const std::string e =
      index_.err("chat", R"({"model":"m","messages":[{"role":"user","content":"hi"},{"role":3}],"onEvent":{"channel":7}})");
  EXPECT_TRUE(e.starts_with("invalid args `messages` for command `chat`: ")) << e;
  EXPECT_TRUE(model_.bodies().empty());
}

TEST_F(ChatCommand, WithoutAnIndexAnAgentTurnIsAPlainLocalChat) {
  // An index whose opening failed. The agent cannot be looked up here, and the turn goes on as an
  // ordinary chat instead of being refused.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  Json a = chat(closed, R"("agent":"a1")");
  EXPECT_EQ(a["ok"], nullptr) << a.dump();
  EXPECT_EQ(closed.events(7).back()["event"], "done");
  ASSERT_EQ(model_.bodies().size(), 1u);
  const Json sent = model_.bodies()[0]["messages"];
  EXPECT_EQ(sent[0]["content"], harness::sentence::kToolRuleNoWorld);  // nothing personal before it
}

TEST_F(ChatCommand, OnlyAPlainChatCarriesThePersonalBlock) {
  ovel::personal::Personalization p;
  p.call_me = "Sam";
  ASSERT_TRUE(ovel::personal::save(index_.store(), p));
  const std::string block = *ovel::personal::block(ovel::personal::load(index_.store()));

  chat(index_);
  // The agent must be approved, or its turn would be refused and there would be no second body.
  // The plain chat runs first, so it is body 0 and the agent's turn is body 1.
  put_agent(true);
  chat(index_, R"("agent":"a1")");
  ASSERT_EQ(model_.bodies().size(), 2u);
  // Looks for a system message equal to the whole block, wherever it stands in the list.
  auto has_block = [&](std::size_t i) {
    const Json sent = model_.bodies()[i]["messages"];
    for (const Json& m : sent)
      if (m["role"] == "system" && m["content"] == block) return true;
    return false;
  };
  EXPECT_TRUE(has_block(0));
  EXPECT_FALSE(has_block(1));
}

TEST_F(ChatCommand, ModelsFitTheirRoute) {
  store::Store& s = index_.store();
  ASSERT_TRUE(store::sync_set(s, providers::setting::model(providers::Action::chat), "llama3:8b"));
  // The model configured for the action wins over the requested `gpt-x`, and a local turn carries
  // no Claude model.
  auto local = ovel::commands::chat::models_for(model::Route::local, providers::Action::chat, std::nullopt, "gpt-x", &s);
  EXPECT_EQ(local.provider, "llama3:8b");
  EXPECT_EQ(local.claude, std::nullopt);

  // The requested `opus` ends up in neither field while no global Claude model is set.
  auto unset = ovel::commands::chat::models_for(model::Route::claude, providers::Action::chat, "opus", std::nullopt, &s);
  EXPECT_EQ(unset.claude, std::nullopt);
  EXPECT_EQ(unset.provider, std::nullopt);  // the chat action's configured route is local

  ASSERT_TRUE(store::set_global_claude_model(s, "claude-sonnet-5-5"));
  // Once set, the global model fills both fields, still ahead of the requested `opus`.
  auto global = ovel::commands::chat::models_for(model::Route::claude, providers::Action::chat, "opus", std::nullopt, &s);
  EXPECT_EQ(global.claude, "claude-sonnet-5-5");
  EXPECT_EQ(global.provider, "claude-sonnet-5-5");

  // The Ovel route drops the requested provider model.
  EXPECT_EQ(ovel::commands::chat::models_for(model::Route::ovel, providers::Action::chat, std::nullopt, "x", &s).provider,
            std::nullopt);
}

TEST_F(ChatCommand, APaidRouteThatCannotRunSaysWhyAsTheTurnsError) {
  tools::set_claude_override("/nowhere/claude");
  Json a = chat(index_, R"("route":"claude")");
  // The override is not tied to this fixture, so it is cleared right after the call and does not
  // reach later tests.
  tools::set_claude_override(std::nullopt);
  EXPECT_EQ(a["ok"], nullptr) << a.dump();
  EXPECT_EQ(errors(index_),
            (std::vector<std::string>{"Your chosen Claude binary is not there or not executable: /nowhere/claude"}));
  EXPECT_TRUE(model_.bodies().empty());
}

class ModelCommands : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OLLAMA_HOST", ollama_.base_url()); }
  testkit::EnvGuard env_;
  // Out of order and with a repeated name, so the first test can show that the list is sorted but
  // duplicates are kept.
  testkit::FakeOllama ollama_{{.models = {"b", "a", "a"}}};
  IndexCommands index_;
};

TEST_F(ModelCommands, ListModelsSortsAndNamesWhatWentWrong) {
  EXPECT_EQ(index_.ok("list_models"), Json::parse(R"(["a","a","b"])"));
  ollama_.reply("GET", "/api/tags", {.status = 404, .body = "gone"});
  EXPECT_EQ(index_.err("list_models"), "Ollama returned 404 Not Found from /api/tags");
  ollama_.reply("GET", "/api/tags", {.body = "{}"});
  EXPECT_TRUE(index_.err("list_models").starts_with("unexpected /api/tags response: "));
  // A repeated key makes the whole answer unreadable, rather than one of the two names being
  // picked silently.
  ollama_.reply("GET", "/api/tags", {.body = R"({"models":[{"name":"a","name":"b"}]})"});
  EXPECT_TRUE(index_.err("list_models").starts_with("unexpected /api/tags response: "));
}

// A model list that never ends is read to its cap and no further: the
// window asks for it on every focus.
TEST_F(ModelCommands, AModelListThatNeverEndsStopsAtItsCap) {
  // The body opens a name string that is never closed, so the reader cannot finish early on a
  // complete value.
  testkit::EndlessBody endless({.opening = R"({"models":[{"name":")"});
  ollama_.http().route("GET", "/api/tags", endless.handler(ollama_.http()));
  const std::string said = index_.err("list_models");
  // Asserted before the comparison so that an error quoting the body would stop here instead of
  // printing megabytes.
  ASSERT_LT(said.size(), 1000u);
  EXPECT_EQ(said, "Ollama's model list went past 4 MiB without ending, so Ovel stopped reading it.");
  EXPECT_TRUE(endless.wait_gone(10s));
  // The server may have sent more than the client read, so the bound is the cap, 4 << 20 =
  // 4,194,304 bytes, plus an allowance for bytes still in flight.
  EXPECT_LT(endless.bytes_sent(), (4u << 20) + testkit::kInFlight);
}

// A model server that accepts and never answers holds only the calls that
// wait on it: the index's commands answer meanwhile, and the refreshes the
// page makes on every focus share the one request under way.
TEST_F(ModelCommands, AServerThatNeverAnswersHoldsOnlyTheCallsThatWaitOnIt) {
  ollama_.hang("GET", "/api/tags");
  std::vector<int> waiting;
  // `send` returns an id without waiting for the answer, which lets all eight calls be pending at
  // once.
  for (int i = 0; i < 8; ++i) waiting.push_back(index_.send("list_models"));
  // Without this wait the checks below could run before any request had reached the server, and
  // would prove nothing.
  ASSERT_TRUE(ollama_.http().wait_for_requests(1, 10s));

  EXPECT_TRUE(index_.call("index_stats").contains("ok"));
  // Scans what has been posted so far and does not block, unlike `answer`, which would wait on the
  // hung call.
  const auto answered = [&](int id) {
    for (const Json& m : index_.posted())
      if (m.contains("id") && m["id"] == id) return true;
    return false;
  };
  for (int id : waiting) EXPECT_FALSE(answered(id)) << id;
  EXPECT_EQ(ollama_.requests_to("GET", "/api/tags").size(), 1u);

  ollama_.http().release();  // the hung request ends, and with it every call that shared it
  const Json first = index_.answer(waiting.front());
  EXPECT_TRUE(first.contains("err")) << first.dump();
  // A call that succeeded would yield null here and fail the comparison instead of throwing.
  for (int id : waiting) EXPECT_EQ(index_.answer(id).value("err", Json()), first["err"]) << id;
  // Still one request after the failure: the calls that shared it did not each try again.
  EXPECT_EQ(ollama_.requests_to("GET", "/api/tags").size(), 1u);
}

TEST_F(ModelCommands, NothingListeningIsUnreachable) {
  env_.set("OLLAMA_HOST", "127.0.0.1:1");
  EXPECT_TRUE(index_.err("list_models").starts_with("cannot reach Ollama at http://127.0.0.1:1/api/tags: "));
}

TEST_F(ModelCommands, SetupRefusesAnotherMachine) {
  env_.set("OLLAMA_HOST", "http://127.0.0.2:" + std::to_string(ollama_.port()));
  EXPECT_EQ(index_.err("setup_ollama"), "Ollama is set to http://127.0.0.2:" + std::to_string(ollama_.port()) +
                                            ", another machine. Ovel installs only on this one.");
  EXPECT_EQ(index_.ok("ollama_status")["remote"], true);
}

}  // namespace
}  // namespace ovel::commands::testing
