// The agent commands as the page calls them: creating with its refusals and
// the fields it fills, changing without touching the approval, archiving,
// approving once, and the sync's answer.
#include "commands/agents.h"

#include <gtest/gtest.h>

#include "index_harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "support/fake_cloud.h"
#include "support/index/conversations.h"
#include "support/signed_in_cloud.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Sends the agent commands their JSON arguments and checks each answer, then reads the stored rows
// back through `agents_list` or plain SQL. The clock is pinned to `kT0` and moves when a test
// advances it, so an expected time tells which command wrote the stamp. Within a test the steps
// build on the rows left by earlier ones, so their order matters. The last test points the program
// at a fake cloud and needs a sign-in halfway through.
constexpr std::string_view kT0 = "2026-03-01T09:00:00.000Z";
constexpr std::string_view kPreamble =
    "Start actionable work immediately. Do not stop at a plan, and do not describe what you are about to do "
    "instead of doing it. If you cannot finish, say exactly what you did, what you found, and the single next "
    "action.";

class AgentCommands : public ::testing::Test {
 protected:
  // Both pieces are pasted in as raw JSON. `extra` lands after the draft, as a sibling of it, so
  // it must bring its own leading comma: `,"canCreateAgents":true` becomes a member of the
  // arguments, not of the draft.
  std::string create(std::string_view draft, std::string_view extra = "") {
    return fmt::format(R"({{"account":"org_1","draft":{}{}}})", draft, extra);
  }
  // Counts rows of every account, archived ones included, and answers text, hence the comparisons
  // with "0" and "1".
  std::string count() { return testkit::read_text(c_.store(), "SELECT count(*) FROM agents"); }

  // The declaration order matters: `pinned_` takes `clock_`, and `c_` comes last so that the
  // commands are built with the fake clock and the in-memory keychain already in place, and torn
  // down before them.
  rt::FakeClock clock_{text::parse_rfc3339(kT0).value()};
  rt::ScopedClock pinned_{clock_};
  keychain::ScopedBackend keys_{std::make_shared<platform::MemorySecretBackend>()};
  IndexCommands c_;
};

TEST_F(AgentCommands, CreateFillsWhatTheFounderDoesNot) {
  const Json made = c_.ok("agents_create", create(R"({"name":" Scout ","remit":" Reads mail ","prompt":"",)"
                                                  R"("tier":"pipeline","route":"claude","model":"opus"})"));
  EXPECT_EQ(made["name"], "Scout");
  EXPECT_EQ(made["remit"], "Reads mail");
  // An empty prompt still gets the preamble and its blank-line separator, with nothing after it.
  EXPECT_EQ(made["prompt"], std::string(kPreamble) + "\n\n");
  EXPECT_EQ(made["role"], "worker");
  EXPECT_EQ(made["tier"], "pipeline");
  EXPECT_EQ(made["route"], "claude");
  EXPECT_EQ(made["model"], "opus");
  EXPECT_EQ(made["canCreateAgents"], false);
  EXPECT_EQ(made["parentId"], nullptr) << "no chief of staff yet";
  // The depth is 1 even without a parent, which leaves depth 0 to the chief of staff.
  EXPECT_EQ(made["depth"], 1);
  EXPECT_EQ(made["createdBy"], "person");
  EXPECT_EQ(made["approvedAt"], kT0);
  EXPECT_EQ(made["createdAt"], kT0);
  EXPECT_EQ(made["updatedAt"], kT0);
  EXPECT_EQ(made["id"].get<std::string>().size(), 36u);
  // Whole records are compared, so the created answer must match what is read back from the store
  // in every field.
  EXPECT_EQ(c_.ok("agents_list", R"({"account":"org_1"})"), Json::array({made}));

  // Scout exists before the chief of staff does, so the list below shows that order goes by depth
  // and not by creation time.
  ASSERT_TRUE(store::ensure_chief_of_staff(c_.store(), text::AccountId("org_1")));
  const Json under = c_.ok("agents_create", create(R"({"name":"Clerk","remit":"Files","prompt":"  Be brief. ",)"
                                                   R"("tier":"corpus","route":"default"})",
                                                   R"(,"canCreateAgents":true)"));
  const Json listed = c_.ok("agents_list", R"({"account":"org_1"})");
  // The chief of staff, Scout and Clerk.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["role"], "cos") << "depth 0 first";
  EXPECT_EQ(under["parentId"], listed[0]["id"]);
  // The sent prompt is trimmed at both ends before it is joined to the preamble.
  EXPECT_EQ(under["prompt"], std::string(kPreamble) + "\n\nBe brief.");
  EXPECT_EQ(under["canCreateAgents"], true);
  EXPECT_EQ(under["model"], nullptr);
  EXPECT_EQ(c_.ok("agents_list", R"({"account":"org_2"})"), Json::array());
}

TEST_F(AgentCommands, CreateRefusesAnIncompleteDraftAfterTheChiefLookup) {
  // Two spaces count as no name, because the name is trimmed before it is checked.
  EXPECT_EQ(c_.err("agents_create", create(R"({"name":"  ","remit":"x","prompt":"","tier":"corpus","route":"default"})")),
            "an agent needs a name");
  EXPECT_EQ(c_.err("agents_create", create(R"({"name":"N","remit":" \n","prompt":"","tier":"corpus","route":"default"})")),
            "an agent needs a remit — what it is for, in one sentence");
  EXPECT_EQ(c_.err("agents_create", create(R"({"name":"N","remit":"x","prompt":"","tier":"Reach","route":"default"})")),
            "invalid args `draft` for command `agents_create`: unknown capability tier `Reach` (in NewAgent at tier)");
  // A missing prompt is refused while an empty one is accepted: the field is required, its content
  // is not.
  EXPECT_EQ(c_.err("agents_create", create(R"({"name":"N","remit":"x","tier":"corpus","route":"default"})")),
            "invalid args `draft` for command `agents_create`: missing field `prompt` (in NewAgent)");
  EXPECT_EQ(count(), "0");

  // A chief of staff that cannot be read is what the founder hears first.
  ASSERT_TRUE(store::ensure_chief_of_staff(c_.store(), text::AccountId("org_1")));
  // Written with SQL because the commands refuse this tier, as shown above. The chief of staff is
  // the one row here, so the unconditional UPDATE touches nothing else.
  testkit::writer_exec(c_.store(), "UPDATE agents SET tier = 'Reach'");
  // This draft has a blank name and a blank remit too, so getting the tier sentence proves that
  // the stored chief is read before the draft's own checks.
  EXPECT_EQ(c_.err("agents_create", create(R"({"name":"  ","remit":"","prompt":"","tier":"corpus","route":"default"})")),
            "cannot read text in column 6 (tier): unknown capability tier `Reach`");
  EXPECT_EQ(count(), "1");
}

TEST_F(AgentCommands, UpdateKeepsTheApprovalArchiveAndApproveStamp) {
  Json agent = c_.ok("agents_create", create(R"({"name":"Scout","remit":"r","prompt":"","tier":"corpus","route":"default"})"));
  const std::string id = agent["id"];
  clock_.advance(std::chrono::minutes(1));
  agent["name"] = "Scout II";
  // The page may send any approval it likes. The answer echoes it, but the stored row keeps the
  // stamp from creation.
  agent["approvedAt"] = nullptr;
  const Json answered = c_.ok("agents_update", fmt::format(R"({{"agent":{}}})", agent.dump()));
  EXPECT_EQ(answered["approvedAt"], nullptr) << "the agent as sent";
  // The answer is not a pure echo: the update time is set by the command, one minute after
  // creation.
  EXPECT_EQ(answered["updatedAt"], "2026-03-01T09:01:00.000Z");
  Json row = c_.ok("agents_list", R"({"account":"org_1"})")[0];
  EXPECT_EQ(row["name"], "Scout II");
  EXPECT_EQ(row["approvedAt"], kT0) << "the stored approval stays";

  // A row never approved is approved once; a second approval changes nothing.
  testkit::writer_exec(c_.store(), "UPDATE agents SET approved_at = NULL");
  clock_.advance(std::chrono::minutes(1));
  EXPECT_EQ(c_.ok("approve_agent", fmt::format(R"({{"id":"{}"}})", id)), nullptr);
  clock_.advance(std::chrono::minutes(1));
  // Sent at 09:03. Both stamps still read 09:02 afterwards, so a repeated approval leaves the
  // update time alone as well.
  EXPECT_EQ(c_.ok("approve_agent", fmt::format(R"({{"id":"{}"}})", id)), nullptr);
  row = c_.ok("agents_list", R"({"account":"org_1"})")[0];
  EXPECT_EQ(row["approvedAt"], "2026-03-01T09:02:00.000Z");
  EXPECT_EQ(row["updatedAt"], "2026-03-01T09:02:00.000Z");
  // An unknown id is answered like a success, so the page cannot tell from the answer whether a
  // row was changed.
  EXPECT_EQ(c_.ok("approve_agent", R"({"id":"nobody"})"), nullptr);

  EXPECT_EQ(c_.ok("agents_archive", fmt::format(R"({{"id":"{}"}})", id)), nullptr);
  EXPECT_EQ(c_.ok("agents_list", R"({"account":"org_1"})"), Json::array());
  clock_.advance(std::chrono::minutes(1));
  // Archiving differs from approving: the first call came at 09:03 and this one at 09:04, and the
  // later time is the one stored.
  EXPECT_EQ(c_.ok("agents_archive", fmt::format(R"({{"id":"{}"}})", id)), nullptr);
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT archived_at FROM agents"), "2026-03-01T09:04:00.000Z");

  // Sent back without archivedAt, the agent is live again.
  agent.erase("archivedAt");
  c_.ok("agents_update", fmt::format(R"({{"agent":{}}})", agent.dump()));
  EXPECT_EQ(c_.ok("agents_list", R"({"account":"org_1"})").size(), 1u);
}

TEST_F(AgentCommands, SyncAnswersTheCountsOrTheSentence) {
  testkit::EnvGuard env;
  env.unset("OVEL_LOCAL_ONLY");
  env.unset("OVEL_ENV");
  testkit::FakeCloud cloud;
  auto here = cloud.point_here();
  // Creating an agent needs no sign-in; the sync does.
  c_.ok("agents_create", create(R"({"name":"Scout","remit":"r","prompt":"","tier":"corpus","route":"default"})"));
  EXPECT_EQ(c_.err("agents_sync", R"({"account":"org_1"})"), "not signed in");

  // A fatal assertion inside a helper returns from that helper alone, so this wrapper is what
  // stops the test when the sign-in fails.
  ASSERT_NO_FATAL_FAILURE(testkit::sign_in_at(cloud));
  // Compared as text, so the key order counts too. The agent made before the sign-in is the one
  // pushed, which shows that the failed sync did not mark it as sent.
  EXPECT_EQ(text::dump_json(c_.ok("agents_sync", R"({"account":"org_1"})")),
            R"({"pushed":1,"updated":0,"pulled":0,"alreadyThere":0,"notOurs":0,"trouble":[]})");
}

}  // namespace
}  // namespace ovel::commands
