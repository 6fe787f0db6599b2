// create_agent over a real index: the checks in their order and the row it
// stores.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "agents/sentences.h"
#include "store/assistant/agents.h"
#include "text/json.h"
#include "tools/agent_tools.h"
#include "tools/sentences.h"
#include "tools_fixture.h"

namespace ovel::tools {
namespace {

using agents::Tier;
using text::Json;

// Calls create_agent through the tool context and compares both its answer and the rows left in a
// real index. Each test builds a maker, the acting agent, and passes it with JSON arguments to
// make, which points the shared context_ at that maker before the call. Refusals are compared as
// whole sentences, and the index is then read back to show that nothing was stored. The success
// tests read the single stored row and check what was taken from the arguments, what came from the
// maker and what was set afresh.
class CreateAgent : public testing::ToolsTest {
 protected:
  Outcome make(const agents::Agent& maker, Json args) {
    // The context keeps a bare pointer, so the maker must live until create_agent returns; the
    // next make replaces it.
    context_.agent = &maker;
    return create_agent(context_, args);
  }
  Json args(const char* tier, const char* name = "Invoice chaser", const char* prompt = "  Chase March. ") {
    Json a = {{"name", name}, {"remit", " Chases unpaid invoices. "}, {"prompt", prompt}};
    // A null tier leaves the key out altogether, so that case tests a missing argument and not a
    // JSON null.
    if (tier) a["tier"] = tier;
    return a;
  }
};

TEST_F(CreateAgent, RefusalsInTheirOrder) {
  const agents::Agent cos = agent("cos", Tier::reach, 0);
  struct Case {
    const char* name;
    agents::Agent maker;
    Json args;
    std::string sentence;
  };
  // Some cases carry two faults so that the sentence shows which check comes first: `Reach` with a
  // blank name gets the tier sentence, so the tier is judged before the name.
  const Case cases[] = {
      {"tier in capitals, before the name", cos, args("Reach", " "),
       "unknown capability tier `Reach`. Use corpus, reach or pipeline."},
      {"no tier", cos, args(nullptr, " "), "unknown capability tier ``. Use corpus, reach or pipeline."},
      {"blank name", cos, args("corpus", "   "), "an agent needs a name"},
      {"blank remit", cos, Json{{"tier", "corpus"}, {"name", "x"}, {"remit", " "}},
       "an agent needs a remit \u2014 what it is for, in one sentence"},
      {"COS is not cos", agent("COS", Tier::reach, 0), args("corpus"),
       "Mira was not given the right to create agents. That is a separate grant from creating it."},
      {"too deep", agent("worker", Tier::reach, 2, true), args("corpus"),
       "agents may be created 2 deep and Mira is already at 2"},
      {"above its own tier", cos, args("pipeline"), "Mira is `reach` and cannot create a `pipeline` agent"},
  };
  for (const Case& c : cases) EXPECT_EQ(make(c.maker, c.args), Outcome::err(c.sentence)) << c.name;
  // After all the refusals above, the account must still have no agents.
  auto rows = store::agents(store(), text::AccountId("acct"));
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->empty());

  // These arguments pass the checks on tier, name and remit, so the missing store alone brings
  // this answer.
  context_.store = nullptr;
  EXPECT_EQ(make(cos, args("corpus")), Outcome::err(kCreateNeeds));
}

TEST_F(CreateAgent, StoresAnUnapprovedWorkerOneLevelDown) {
  context_.account = "acct";
  // A maker at depth 1 gives a child at depth 2, the deepest allowed; the maker already at 2 is
  // refused in the test above.
  const agents::Agent maker = agent("worker", Tier::reach, 1, /*may_create=*/true);
  const Outcome o = make(maker, args("reach", "  Invoice chaser  "));
  ASSERT_TRUE(o.ok) << o.text;
  auto rows = store::agents(store(), text::AccountId("acct"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u) << o.text;
  const agents::Agent& made = rows->front();
  EXPECT_EQ(o.text, "Created `Invoice chaser` (id " + made.id +
                        "), tier reach, depth 2. It has not run yet \u2014 the founder sees it first. Remit: Chases "
                        "unpaid invoices.");
  EXPECT_EQ(o.summary, "created the agent \u201cInvoice chaser\u201d");
  EXPECT_TRUE(o.sources.empty());
  EXPECT_EQ(made.id.size(), 36u);
  EXPECT_EQ(made.account, "acct");
  EXPECT_EQ(made.name, "Invoice chaser");
  EXPECT_EQ(made.role, "worker");
  EXPECT_EQ(made.remit, "Chases unpaid invoices.");
  // The stored prompt is the preamble, a blank line, then the given prompt with its outer blanks
  // trimmed.
  EXPECT_EQ(made.prompt, fmt::format("{}\n\nChase March.", agents::kWorkPreamble));
  EXPECT_EQ(made.tier, Tier::reach);
  EXPECT_EQ(made.route, maker.route);
  EXPECT_EQ(made.model, maker.model);
  // The maker holds this right, yet the child does not inherit it.
  EXPECT_FALSE(made.can_create_agents);
  EXPECT_EQ(made.parent_id, maker.id);
  EXPECT_EQ(made.depth, 2);
  EXPECT_EQ(made.created_by, "ovel");
  EXPECT_EQ(made.approved_at, std::nullopt);
  EXPECT_EQ(made.created_at, made.updated_at);
  EXPECT_EQ(made.archived_at, std::nullopt);
}

TEST_F(CreateAgent, AnEmptyPromptAndAnEmptyAccount) {
  context_.account.clear();
  const agents::Agent cos = agent("cos", Tier::corpus, 0);
  ASSERT_TRUE(make(cos, args("corpus", "Scout", "")).ok);
  auto rows = store::agents(store(), text::AccountId(""));
  ASSERT_TRUE(rows && rows->size() == 1u);
  // An empty prompt still leaves the separator, so the stored text ends in two newlines.
  EXPECT_EQ(rows->front().prompt, fmt::format("{}\n\n", agents::kWorkPreamble));
  EXPECT_EQ(rows->front().depth, 1);
}

}  // namespace
}  // namespace ovel::tools
