// The agent record's JSON form and its tier and route words, and the
// mapping between a local agent and its cloud copy that the agents sync
// runs on.
#include "agents/agent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "agents/remote.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::agents {
namespace {

using text::Json;

TEST(AgentWords, TiersAndRoutesParseExactly) {
  struct Row {
    const char* text;
    const char* tier;   // the tier read, or the failure
    const char* route;  // the route read, or the failure
  };
  const Row rows[] = {
      {"corpus", "corpus", "unknown route `corpus`"},
      {"reach", "reach", "unknown route `reach`"},
      {"pipeline", "pipeline", "unknown route `pipeline`"},
      {"default", "unknown capability tier `default`", "default"},
      {"local", "unknown capability tier `local`", "local"},
      {"claude", "unknown capability tier `claude`", "claude"},
      {"ovel", "unknown capability tier `ovel`", "ovel"},
      {"openai", "unknown capability tier `openai`", "openai"},
      {"Reach", "unknown capability tier `Reach`", "unknown route `Reach`"},
      {" reach", "unknown capability tier ` reach`", "unknown route ` reach`"},
      {"Local", "unknown capability tier `Local`", "unknown route `Local`"},
      {"Default", "unknown capability tier `Default`", "unknown route `Default`"},
      {"", "unknown capability tier ``", "unknown route ``"},
  };
  for (const Row& r : rows) {
    auto tier = tier_from_str(r.text);
    EXPECT_EQ(tier ? std::string(tier_name(*tier)) : tier.error(), r.tier) << r.text;
    auto route = agent_route_from_str(r.text);
    EXPECT_EQ(route ? std::string(route->name()) : route.error(), r.route) << r.text;
  }
  EXPECT_TRUE(AgentRoute().is_default());
  EXPECT_EQ(AgentRoute(model::Route::ovel).route(), model::Route::ovel);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AgentJson, FullExampleMatchesItsGoldenFileAndReadsBack) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  auto agent = text::read_json<Agent>(slurp(dir / "Agent.input.json"));
  ASSERT_TRUE(agent) << agent.error();
  const std::string written = text::dump_json(text::to_json(*agent));
  if (std::getenv("OVEL_UPDATE_GOLDEN") != nullptr) std::ofstream(dir / "Agent.json", std::ios::binary) << written << '\n';
  EXPECT_EQ(slurp(dir / "Agent.json"), written + "\n");
  EXPECT_EQ(text::read_json<Agent>(written).value(), *agent);
}

constexpr std::string_view kAgent =
    R"({"id":"a1","account":"o1","name":"Scout","role":"worker","remit":"","prompt":"p","tier":"corpus",)"
    R"("route":"default","canCreateAgents":true,"depth":2,"createdBy":"person","createdAt":"t0","updatedAt":"t1"})";

TEST(AgentJson, OptionalsMayBeMissingOthersAreRequired) {
  auto agent = text::read_json<Agent>(std::string(kAgent));
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_FALSE(agent->model || agent->parent_id || agent->approved_at || agent->archived_at || agent->remote_id);
  EXPECT_TRUE(agent->route.is_default());
  EXPECT_EQ(text::dump_json(text::to_json(*agent)),
            R"({"id":"a1","account":"o1","name":"Scout","role":"worker","remit":"","prompt":"p","tier":"corpus",)"
            R"("route":"default","model":null,"canCreateAgents":true,"parentId":null,"depth":2,"createdBy":"person",)"
            R"("approvedAt":null,"createdAt":"t0","updatedAt":"t1","archivedAt":null,"remoteId":null})");

  struct Row {
    const char* pointer;
    const char* value;  // nullptr: remove the key
    const char* failure;
  };
  const Row rows[] = {
      {"/depth", nullptr, "missing field `depth` (in Agent)"},
      {"/route", "\"Local\"", "unknown route `Local` (in Agent at route)"},
      {"/route", "3", "invalid type: integer `3`, expected a string (in Agent at route)"},
      {"/tier", "\"Reach\"", "unknown capability tier `Reach` (in Agent at tier)"},
      {"/canCreateAgents", "1", "invalid type: integer `1`, expected a boolean (in Agent at canCreateAgents)"},
  };
  for (const Row& r : rows) {
    Json j = text::parse_json(kAgent).value();
    const Json::json_pointer ptr(r.pointer);
    if (r.value == nullptr) j.erase(ptr.back());
    else j[ptr] = text::parse_json(r.value).value();
    auto read = text::from_json<Agent>(j);
    ASSERT_FALSE(read) << r.pointer;
    EXPECT_EQ(read.error(), r.failure);
  }

  // The positional form: the eighteen values in field order.
  Json row = Json::array();
  const Json written = text::to_json(*agent);
  for (const auto& [key, value] : written.items()) row.push_back(value);
  EXPECT_EQ(text::from_json<Agent>(row).value(), *agent);
  row.erase(row.size() - 1);
  EXPECT_EQ(text::from_json<Agent>(row).error(), "invalid length 17, expected struct Agent with 18 elements (in Agent)");
}

// ---- the mapping to and from the cloud copy -------------------------------------

const text::Instant kNow = text::parse_rfc3339("2026-03-01T08:30:00.123456Z").value();

cloud::RemoteAgent remote(std::string_view json) { return text::read_json<cloud::RemoteAgent>(json).value(); }

TEST(AgentMapping, PullFillsWhatTheCloudLeavesOut) {
  auto agent = from_remote(remote(R"({"id":"a1","name":"Scout"})"), "org_7", kNow);
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_EQ(*agent, (Agent{.id = "a1",
                           .account = "org_7",
                           .name = "Scout",
                           .role = "worker",
                           .remit = "",
                           .prompt = "",
                           .tier = Tier::corpus,
                           .route = AgentRoute(),
                           .model = std::nullopt,
                           .can_create_agents = false,
                           .parent_id = std::nullopt,
                           .depth = 1,
                           .created_by = "person",
                           .approved_at = "2026-03-01T08:30:00.123Z",
                           .created_at = "2026-03-01T08:30:00.123Z",
                           .updated_at = "2026-03-01T08:30:00.123Z",
                           .archived_at = std::nullopt,
                           .remote_id = "a1"}));

  auto full = from_remote(remote(R"({"id":"a2","name":"Desk","remit":"r","system_prompt":"s","capability_tier":"pipeline",)"
                                 R"("model_profile":"claude","model":"m","reports_to":"a1","depth":3,)"
                                 R"("can_create_agents":true,"archived":true,"execution_site":"desktop","status":"x"})"),
                          "org_7", kNow);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->tier, Tier::pipeline);
  EXPECT_EQ(full->route, AgentRoute(model::Route::claude));
  EXPECT_EQ(full->depth, 3);
  EXPECT_EQ(full->parent_id, "a1");
  EXPECT_EQ(full->model, "m");
  // What a pulled agent may do is decided here, not by the cloud.
  EXPECT_FALSE(full->can_create_agents);
  EXPECT_FALSE(full->archived_at);
}

TEST(AgentMapping, PullRefusesUnknownTiersAndRoutes) {
  struct Row {
    const char* json;
    const char* failure;
  };
  const Row rows[] = {
      {R"({"id":"a","name":"n","capability_tier":"Reach"})", "unknown capability tier `Reach`"},
      {R"({"id":"a","name":"n","capability_tier":""})", "unknown capability tier ``"},
      {R"({"id":"a","name":"n","model_profile":"gpt"})", "unknown model route `gpt`"},
      {R"({"id":"a","name":"n","model_profile":"Default"})", "unknown model route `Default`"},
      {R"({"id":"a","name":"n","capability_tier":"x","model_profile":"y"})", "unknown capability tier `x`"},
  };
  for (const Row& r : rows) {
    auto agent = from_remote(remote(r.json), "o", kNow);
    ASSERT_FALSE(agent) << r.json;
    EXPECT_EQ(agent.error(), r.failure);
  }
}

TEST(AgentMapping, PushSendsEveryKeyAndLeavesTheCloudsOwnNull) {
  auto agent = text::read_json<Agent>(std::string(kAgent)).value();
  EXPECT_EQ(text::dump_json(text::to_json(to_remote(agent))),
            R"({"id":"a1","name":"Scout","remit":"","system_prompt":"p","capability_tier":"corpus",)"
            R"("model_profile":"default","model":null,"reports_to":null,"depth":null,"can_create_agents":true,)"
            R"("archived":false,"execution_site":null,"status":null})");
  agent.archived_at = "2026-03-01T00:00:00.000Z";
  agent.route = AgentRoute(model::Route::openai);
  agent.parent_id = "a0";
  const auto pushed = to_remote(agent);
  EXPECT_EQ(pushed.archived, true);
  EXPECT_EQ(pushed.model_profile, "openai");
  EXPECT_EQ(pushed.reports_to, "a0");
}

TEST(AgentMapping, APulledRightToCreateAgentsIsPushedBackAsAChange) {
  const auto cloud_copy = remote(R"({"id":"a1","name":"Scout","remit":"","system_prompt":"","capability_tier":"corpus",)"
                                 R"("model_profile":"default","can_create_agents":true,"archived":false,)"
                                 R"("execution_site":"desktop"})");
  const auto pulled = from_remote(cloud_copy, "o", kNow).value();
  EXPECT_TRUE(differs(cloud_copy, to_remote(pulled)));
  auto same = cloud_copy;
  same.can_create_agents = false;
  EXPECT_FALSE(differs(same, to_remote(pulled)));
}

TEST(AgentMapping, DiffersOnlyInSyncedMembers) {
  const auto base = remote(R"({"id":"a1","name":"Scout","remit":"r","system_prompt":"s","capability_tier":"reach",)"
                           R"("model_profile":"local","model":"m","reports_to":"a0","depth":1,"can_create_agents":false,)"
                           R"("archived":false,"execution_site":"desktop","status":"active"})");
  struct Row {
    const char* change;  // a JSON object of members to replace
    bool differs;
  };
  const Row rows[] = {
      {R"({"depth":7})", false},
      {R"({"depth":null})", false},
      {R"({"status":"paused"})", false},
      {R"({"execution_site":null})", false},
      {R"({"id":"other"})", false},
      {R"({"name":"Scout "})", true},
      {R"({"remit":null})", true},  // none differs from any text
      {R"({"system_prompt":"S"})", true},
      {R"({"capability_tier":"corpus"})", true},
      {R"({"model_profile":"default"})", true},
      {R"({"model":null})", true},
      {R"({"reports_to":"a9"})", true},
      {R"({"can_create_agents":null})", true},  // none differs from false
      {R"({"archived":true})", true},
  };
  for (const Row& r : rows) {
    Json j = text::to_json(base);
    const Json change = text::parse_json(r.change).value();
    for (const auto& [key, value] : change.items()) j[key] = value;
    const auto other = text::from_json<cloud::RemoteAgent>(j).value();
    EXPECT_EQ(differs(other, base), r.differs) << r.change;
    EXPECT_EQ(differs(base, other), r.differs) << r.change;
  }
}

TEST(AgentMapping, OnlyDesktopAgentsArePulled) {
  EXPECT_TRUE(runs_on_desktop(remote(R"({"id":"a","name":"n","execution_site":"desktop"})")));
  for (const char* site : {R"(null)", R"("cloud")", R"("Desktop")", R"("")"}) {
    const auto r = remote(std::string(R"({"id":"a","name":"n","execution_site":)") + site + "}");
    EXPECT_FALSE(runs_on_desktop(r)) << site;
  }
  EXPECT_FALSE(runs_on_desktop(remote(R"({"id":"a","name":"n"})")));
}

TEST(AgentMapping, APushedAgentPulledBackKeepsItsDefinition) {
  auto agent = text::read_json<Agent>(std::string(kAgent)).value();
  agent.model = "qwen3:8b";
  agent.parent_id = "a0";
  agent.route = AgentRoute(model::Route::local);
  agent.tier = Tier::reach;
  const auto back = from_remote(to_remote(agent), agent.account, kNow).value();
  EXPECT_EQ(back.name, agent.name);
  EXPECT_EQ(back.remit, agent.remit);
  EXPECT_EQ(back.prompt, agent.prompt);
  EXPECT_EQ(back.tier, agent.tier);
  EXPECT_EQ(back.route, agent.route);
  EXPECT_EQ(back.model, agent.model);
  EXPECT_EQ(back.parent_id, agent.parent_id);
}

}  // namespace
}  // namespace ovel::agents
