// The agents sync against the fake cloud's /v1/agents: what each side has
// decides what is pushed, changed, pulled or left alone, and what failed is
// told per agent without stopping the rest.
#include "agent_sync/sync.h"

#include <gtest/gtest.h>

#include "agents_fixture.h"
#include "auth/state.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/assistant/agents.h"
#include "support/fake_cloud.h"
#include "support/signed_in_cloud.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::agent_sync {
namespace {

using agents::Agent;
using agents::Tier;
using text::AccountId;
using text::Json;

// Runs the agents sync between an index in a temp folder and a fake cloud. A test puts rows in the
// local store, seeds agents in the cloud, calls sync() or counts(), and then looks at the tally,
// the writes the cloud received and the rows on both sides. A second sync in the same test starts
// from what the first one left, which shows that settled agents are not sent again. Failures come
// in two kinds: trouble for one agent, or an error that ends the sync.
const AccountId kAcct("org_1");

// The agent is approved and may not create agents. Two workers with one id and different names
// differ in that name alone.
Agent worker(std::string id, std::string name) {
  return Agent{.id = std::move(id), .account = "org_1", .name = std::move(name), .role = "worker",
               .remit = "Reads the board's mail", .prompt = "Be brief.", .tier = Tier::reach,
               .depth = 1, .created_by = "person", .approved_at = "2026-03-01T08:00:00.000Z",
               .created_at = "2026-03-01T08:00:00.000Z", .updated_at = "2026-03-01T08:00:00.000Z"};
}

class AgentsSync : public testing::AgentsIndexTest {
 protected:
  // The base opens the index that store() hands out, so it has to run before a test touches a row.
  void SetUp() override {
    AgentsIndexTest::SetUp();
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    testkit::sign_in_at(cloud_);
  }

  Result<SyncedAgents> sync() { return sync_definitions(auth_, store(), kAcct); }
  // Each call runs a whole sync, so calling it twice in a test is two syncs.
  std::string counts() {
    auto r = sync();
    return r ? text::dump_json(text::to_json(*r)) : "failed: " + r.error();
  }
  void put(const Agent& a) { ASSERT_TRUE(store::put_agent(store(), a)); }
  // The writes sent to the agents API, as "METHOD target".
  std::vector<std::string> writes() {
    // Collected since the start of the test, not since the last sync.
    std::vector<std::string> out;
    for (const auto& r : cloud_.requests_to(cloud_.api_host()))
      if (r.method != "GET") out.push_back(r.method + " " + r.target);
    return out;
  }

  testkit::EnvGuard env_;
  keychain::ScopedBackend keys_{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  auth::AuthState auth_{auth::AuthState::Options{.keychain_wait = std::chrono::seconds(5)}};
};

TEST_F(AgentsSync, NothingOnEitherSide) {
  EXPECT_EQ(counts(), R"({"pushed":0,"updated":0,"pulled":0,"alreadyThere":0,"notOurs":0,"trouble":[]})");
  EXPECT_TRUE(writes().empty());
}

TEST_F(AgentsSync, LocalAgentsArePushedOnceThenOnlyTheirChanges) {
  put(worker("w1", "Scout"));
  EXPECT_EQ(counts(), R"({"pushed":1,"updated":0,"pulled":0,"alreadyThere":0,"notOurs":0,"trouble":[]})");
  ASSERT_EQ(writes(), std::vector<std::string>{"POST /v1/agents"});
  const Json held = cloud_.cloud_agents().at(0);
  EXPECT_EQ(held["name"], "Scout");
  EXPECT_EQ(held["capability_tier"], "reach");
  EXPECT_EQ(held["model_profile"], "default");
  EXPECT_EQ(held["can_create_agents"], false);

  // The cloud added status; nothing synced differs, nothing is sent.
  EXPECT_EQ(counts(), R"({"pushed":0,"updated":0,"pulled":0,"alreadyThere":1,"notOurs":0,"trouble":[]})");
  EXPECT_EQ(writes().size(), 1u);

  // Same id, new name: the row is replaced here and the cloud gets a PATCH, not a second POST.
  Agent renamed = worker("w1", "Scout II");
  put(renamed);
  EXPECT_EQ(counts(), R"({"pushed":0,"updated":1,"pulled":0,"alreadyThere":0,"notOurs":0,"trouble":[]})");
  EXPECT_EQ(writes().back(), "PATCH /v1/agents/w1");
  EXPECT_EQ(cloud_.cloud_agents().at(0)["name"], "Scout II");
  EXPECT_EQ(store::agent(store(), "w1").value()->name, "Scout II") << "the push never changes the local row";
}

TEST_F(AgentsSync, DesktopAgentsArePulledAndOthersLeftAlone) {
  // Of the four, r1 is pulled; r2 has the wrong case and r3 no site, so both count as notOurs; r4
  // is a desktop agent with an unknown tier, so it is told as trouble and gets no row.
  cloud_.seed_agent({{"id", "r1"}, {"name", "Desk"}, {"execution_site", "desktop"}});
  cloud_.seed_agent({{"id", "r2"}, {"name", "Web"}, {"execution_site", "Desktop"}});
  cloud_.seed_agent({{"id", "r3"}, {"name", "Cloud"}});
  cloud_.seed_agent({{"id", "r4"}, {"name", "Odd"}, {"execution_site", "desktop"}, {"capability_tier", "x"}});
  EXPECT_EQ(counts(),
            R"({"pushed":0,"updated":0,"pulled":1,"alreadyThere":0,"notOurs":2,"trouble":["Odd: unknown capability tier `x`"]})");
  auto pulled = store::agent(store(), "r1").value();
  ASSERT_TRUE(pulled);
  EXPECT_EQ(pulled->account, "org_1");
  EXPECT_EQ(pulled->remote_id, "r1");
  EXPECT_EQ(pulled->created_by, "person");
  EXPECT_TRUE(pulled->approved_at);
  EXPECT_FALSE(pulled->can_create_agents);
  EXPECT_EQ(store::agent(store(), "r4").value(), std::nullopt);

  // Listed here now, it is ours: the cloud's missing flag is a difference.
  EXPECT_EQ(counts(),
            R"({"pushed":0,"updated":1,"pulled":0,"alreadyThere":0,"notOurs":2,"trouble":["Odd: unknown capability tier `x`"]})");
  // This is the only write over both syncs: the pull itself sends nothing to the cloud.
  EXPECT_EQ(writes(), std::vector<std::string>{"PATCH /v1/agents/r1"});
  EXPECT_EQ(cloud_.cloud_agents().at(0)["can_create_agents"], false);
}

// A pull onto an archived row brings the agent back, but grants no approval
// the founder never gave.
TEST_F(AgentsSync, APullOntoAnArchivedRowKeepsItsApproval) {
  // from_remote alone would stamp an approval and name person as the creator. The row starts
  // without an approval and with another creator, so the test can see both kept while the name
  // changes and the archive stamp goes.
  Agent never = worker("r1", "Proposed");
  never.approved_at.reset();
  never.created_by = "ovel";
  never.archived_at = "2026-03-01T09:00:00.000Z";
  put(never);
  cloud_.seed_agent({{"id", "r1"}, {"name", "From the cloud"}, {"execution_site", "desktop"}});
  EXPECT_EQ(sync()->pulled, 1u);
  auto row = store::agent(store(), "r1").value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "From the cloud");
  EXPECT_FALSE(row->archived_at);
  EXPECT_FALSE(row->approved_at);
  EXPECT_EQ(row->created_by, "ovel");
}

TEST_F(AgentsSync, AFailedPushIsToldAndTheRestGoOn) {
  put(worker("w1", "Scout"));
  put(worker("w2", "Clerk"));
  // The first POST gets a 201 whose body is cut off, the second gets its own body back. The
  // counter sits in a shared_ptr because an atomic cannot be copied, and copies of the handler
  // then share one count.
  cloud_.api().route("POST", "/v1/agents", [n = std::make_shared<std::atomic<int>>(0)](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content((*n)++ == 0 ? std::string(R"({"id":)") : req.body, "application/json");
  });
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->pushed, 1u);
  ASSERT_EQ(r->trouble.size(), 1u) << r->trouble.back();
  EXPECT_TRUE(r->trouble[0].starts_with("Scout: could not read Ovel's agent: ")) << r->trouble[0];
}

TEST_F(AgentsSync, SignedOutEndsAtTheTokenAndChangesNothing) {
  put(worker("w1", "Scout"));
  cloud_.seed_agent({{"id", "r1"}, {"name", "Desk"}, {"execution_site", "desktop"}});
  ASSERT_NO_FATAL_FAILURE(testkit::sign_out());
  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not signed in");
  // No request at all, not even the one for the list.
  EXPECT_TRUE(cloud_.requests_to(cloud_.api_host()).empty());
  EXPECT_EQ(store::agent(store(), "r1").value(), std::nullopt);
}

TEST_F(AgentsSync, AListThatDoesNotReadEndsTheSync) {
  put(worker("w1", "Scout"));
  // The key is agent, not agents. Taking this for an empty list would make w1 look new and push
  // it, so the sync stops before any write.
  cloud_.api().reply("GET", "/v1/agents", {.status = 200, .body = R"({"agent":[]})", .content_type = "application/json"});
  auto r = sync();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "could not read Ovel's agents: missing field `agents` (in AgentsPage)");
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace ovel::agent_sync
