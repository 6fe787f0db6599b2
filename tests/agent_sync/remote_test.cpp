// The mapping between a local agent and its cloud copy that the agents sync
// runs on.
#include "agent_sync/remote.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "text/json.h"
#include "text/time.h"

namespace ovel::agent_sync {
namespace {

using agents::Agent;
using agents::AgentRoute;
using agents::Tier;
using text::Json;

// A local agent with every optional member missing.
constexpr std::string_view kAgent =
    R"({"id":"a1","account":"o1","name":"Scout","role":"worker","remit":"","prompt":"p","tier":"corpus",)"
    R"("route":"default","canCreateAgents":true,"depth":2,"createdBy":"person","createdAt":"t0","updatedAt":"t1"})";

// Checks the step between a local agent and its record in the cloud. from_remote builds a local
// agent from a cloud record, an account and the time of the pull, filling gaps or refusing unknown
// words; to_remote goes the other way. differs compares two cloud records, so a local agent has to
// go through to_remote before it can be compared. runs_on_desktop picks the records that may be
// pulled. The time below has microseconds, so the tests can see stamps cut to three digits.
const text::Instant kNow = text::parse_rfc3339("2026-03-01T08:30:00.123456Z").value();

// Keys left out of the JSON stay unset, which gives from_remote its gaps to fill.
cloud::RemoteAgent remote(std::string_view json) { return text::read_json<cloud::RemoteAgent>(json).value(); }

TEST(AgentMapping, PullFillsWhatTheCloudLeavesOut) {
  auto agent = from_remote(remote(R"({"id":"a1","name":"Scout"})"), "org_7", kNow);
  ASSERT_TRUE(agent) << agent.error();
  // The pull time, cut from .123456 to .123, is used for all three stamps, approval included, so a
  // pulled agent arrives approved. The cloud's id serves as both id and remote_id.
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
  // The record says archived is true, yet the agent arrives without an archive stamp.
  EXPECT_FALSE(full->archived_at);
}

TEST(AgentMapping, PullRefusesUnknownTiersAndRoutes) {
  struct Row {
    const char* json;
    const char* failure;
  };
  // Words must match exactly, in case too. An empty tier is refused, while a missing one is read
  // as corpus. When tier and route are both unknown, the failure names the tier.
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
  // The local depth is 2 but goes out as null, like execution_site and status. archived is false
  // because archived_at is unset; with the stamp set below, only true is sent and not the time.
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
  // The cloud grants the right, but from_remote sets it to false, so to_remote sends false against
  // the cloud's true. With false on both sides nothing differs, although the cloud copy has
  // execution_site and the pushed record does not.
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
  // A change to depth, status, execution_site or id does not count; a change to the other members
  // does, down to one trailing space.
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
    // Each row starts from a fresh copy of base, so exactly one member changes and a null clears
    // it. Both orders are checked, since the answer must not depend on which side is which.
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
  // Each site is written as JSON, quotes included, so that null can stand among the strings. Only
  // desktop in lower case counts.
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
  // Depth and can_create_agents are not compared because they do not survive the trip: 2 is pushed
  // as null and pulled as 1, and true is pulled as false.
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
}  // namespace ovel::agent_sync
