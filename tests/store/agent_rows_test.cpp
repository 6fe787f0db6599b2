// The agents table as records: what an upsert may and may not change, the
// approval and archive stamps, the ordered reads, and rows whose stored
// words do not read.
#include "store/assistant/agents.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"

namespace ovel::store {
namespace {

using agents::Agent;
using agents::AgentRoute;
using agents::Tier;
using testing::text;

using Opt = std::optional<std::string>;

// Drives put_agent, approve_agent and archive_agent, then checks what the reads by id, by account
// and for the chief of staff give back. The tests build a record with make, change a few fields,
// write it through put and compare what get or a list returns. Raw SQL is used where a record
// could not express the stored state, and to count or look for rows. Several expectations, such as
// an empty first list or a count of one, need the agents table to be empty when a test starts.
const AccountId kAcct("acct");

// Fills created_at and updated_at from the same argument, so a test that cares about order passes
// a different time. The approval, archive and parent fields are left out, which makes the record
// an active, unapproved one in the account kAcct names.
Agent make(std::string id, std::string created_at = "2026-03-01T09:00:00.000Z") {
  return Agent{.id = std::move(id),
               .account = "acct",
               .name = "Ada",
               .role = "worker",
               .remit = "keeps the calendar",
               .prompt = "You keep the calendar.",
               .tier = Tier::corpus,
               .route = AgentRoute(),
               .created_by = "person",
               .created_at = created_at,
               .updated_at = created_at};
}

class AgentRows : public testing::IndexTest {
 protected:
  // A fatal assertion here leaves only this helper. The test is marked failed but its body goes
  // on.
  void put(const Agent& a) { ASSERT_TRUE(put_agent(store(), a)); }
  // A failed read and a missing row both throw, so no caller dereferences an empty result.
  // GoogleTest reports the exception as a failure of the running test.
  Agent get(std::string_view id) {
    auto a = agent(store(), id);
    if (!a || !*a) throw std::runtime_error("no agent " + std::string(id));
    return **a;
  }
  // Keeps the order of the list, so comparing the ids also checks the sorting.
  std::vector<std::string> ids(const Result<std::vector<Agent>>& list) {
    std::vector<std::string> out;
    for (const Agent& a : list.value()) out.push_back(a.id);
    return out;
  }
};

TEST_F(AgentRows, AnUpsertChangesTheDefinitionButNeverTheOriginOrTheApproval) {
  struct Case {
    const char* name;
    Opt stored;    // approvedAt of the first write; nullopt: no first write
    Opt incoming;  // approvedAt of the record written now
    Opt expected;
  };
  const Case cases[] = {
      {"new row takes the record's approval", std::nullopt, "2026-03-01T10:00:00.000Z", "2026-03-01T10:00:00.000Z"},
      {"new row without one stays unapproved", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name goes into the id, so no case finds a row left by another and each put here is
    // a first write.
    Agent a = make(std::string("new-") + c.name);
    a.approved_at = c.incoming;
    put(a);
    EXPECT_EQ(get(a.id).approved_at, c.expected);
  }

  struct Over {
    const char* name;
    bool approved_before;
    Opt incoming;
    Opt expected;
  };
  const Over overs[] = {
      {"an approval cannot be granted by a write", false, "2026-03-02T00:00:00.000Z", std::nullopt},
      {"none over an approved row keeps it", true, std::nullopt, "2026-03-01T09:30:00.000Z"},
      {"another stamp over an approved row keeps the first", true, "2026-03-02T00:00:00.000Z",
       "2026-03-01T09:30:00.000Z"},
  };
  for (const Over& c : overs) {
    SCOPED_TRACE(c.name);
    Agent first = make(std::string("over-") + c.name);
    // Parent, depth and archive stamp are set on the first write so that the second has something
    // to overwrite. Without them, a kept value could not be told from a default.
    first.parent_id = "cos-1";
    first.depth = 1;
    first.archived_at = "2026-03-01T09:40:00.000Z";
    put(first);
    if (c.approved_before) {
      // The approval is stamped by its own call because, as the first case shows, a put over an
      // existing row cannot grant one.
      ASSERT_TRUE(approve_agent(store(), first.id, "2026-03-01T09:30:00.000Z"));
    }

    // The copy keeps the id, which turns the second put into an update. The assignments up to
    // created_at are values the row must refuse, approved_at depends on the case, and those from
    // name on must be taken.
    Agent next = first;
    next.account = "elsewhere";
    next.parent_id = std::nullopt;
    next.depth = 4;
    next.created_by = "ovel";
    next.created_at = "2027-01-01T00:00:00.000Z";
    next.approved_at = c.incoming;
    next.name = "Grace";
    next.role = "cos";
    next.remit = "runs the week";
    next.prompt = "You run the week.";
    next.tier = Tier::pipeline;
    next.route = AgentRoute(model::Route::claude);
    next.model = "sonnet";
    next.can_create_agents = true;
    next.updated_at = "2026-03-03T00:00:00.000Z";
    next.archived_at = std::nullopt;  // makes the row active again
    next.remote_id = "r-9";
    put(next);

    // Starts from the new record and puts back only what the row must keep: depth, for example,
    // stays 1 although 4 was written. Whole records are compared, so a field that wrongly stayed
    // or wrongly changed fails the test.
    Agent want = next;
    want.account = first.account;
    want.parent_id = first.parent_id;
    want.depth = first.depth;
    want.created_by = first.created_by;
    want.created_at = first.created_at;
    want.approved_at = c.expected;
    EXPECT_EQ(get(first.id), want);
  }
}

TEST_F(AgentRows, ApprovingStampsOnceAndArchivingMovesTheStamp) {
  put(make("a"));
  ASSERT_TRUE(approve_agent(store(), "a", "2026-03-01T10:00:00.000Z"));
  ASSERT_TRUE(approve_agent(store(), "a", "2026-03-01T11:00:00.000Z"));
  EXPECT_EQ(get("a").approved_at, Opt("2026-03-01T10:00:00.000Z"));
  EXPECT_EQ(get("a").updated_at, "2026-03-01T10:00:00.000Z") << "the second approval changes nothing";

  ASSERT_TRUE(archive_agent(store(), "a", "2026-03-01T12:00:00.000Z"));
  // Unlike approval, a repeated archive call writes again: both archived_at and updated_at go from
  // 12:00 to 13:00.
  ASSERT_TRUE(archive_agent(store(), "a", "2026-03-01T13:00:00.000Z"));
  EXPECT_EQ(get("a").archived_at, Opt("2026-03-01T13:00:00.000Z"));
  EXPECT_EQ(get("a").updated_at, "2026-03-01T13:00:00.000Z");

  // An unknown id is a success that touches nothing. The count below shows that neither call
  // created a row.
  EXPECT_TRUE(approve_agent(store(), "nobody", "2026-03-01T10:00:00.000Z"));
  EXPECT_TRUE(archive_agent(store(), "nobody", "2026-03-01T10:00:00.000Z"));
  EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM agents"), 1);
}

TEST_F(AgentRows, ListsAndTheChiefOfStaffLeaveArchivedAgentsOut) {
  EXPECT_TRUE(agents(store(), kAcct).value().empty());
  EXPECT_EQ(agent(store(), "none").value(), std::nullopt);
  EXPECT_EQ(chief_of_staff(store(), kAcct).value(), std::nullopt);

  // Takes one digit only, 0 to 9; 10 would give "09:010", which is no valid time and sorts wrongly
  // as text.
  auto at = [](int minute) { return "2026-03-01T09:0" + std::to_string(minute) + ":00.000Z"; };
  Agent old_cos = make("old-cos", at(0));
  old_cos.role = "cos";
  Agent cos = make("cos", at(1));
  cos.role = "cos";
  Agent late_cos = make("late-cos", at(5));
  late_cos.role = "cos";
  Agent deep_old = make("deep-old", at(2));
  deep_old.depth = 1;
  Agent deep_new = make("deep-new", at(3));
  deep_new.depth = 1;
  Agent other = make("other", at(0));
  other.account = "acct2";
  other.role = "cos";
  // Written out of order on purpose, so the order expected below cannot come from insertion.
  for (const Agent& a : {deep_new, late_cos, deep_old, cos, old_cos, other}) put(a);
  ASSERT_TRUE(archive_agent(store(), "old-cos", at(9)));

  // Creation time alone does not decide: late-cos from 09:05 stands before deep-old from 09:02,
  // which has depth 1. Among the two of depth 1, 09:02 comes before 09:03.
  EXPECT_EQ(ids(agents(store(), kAcct)), (std::vector<std::string>{"cos", "late-cos", "deep-old", "deep-new"}));
  EXPECT_EQ(chief_of_staff(store(), kAcct).value()->id, "cos") << "the oldest active one";
  EXPECT_EQ(agent(store(), "old-cos").value()->archived_at, Opt(at(9))) << "archived rows stay readable by id";
  EXPECT_EQ(chief_of_staff(store(), AccountId("acct2")).value()->id, "other");
}

TEST_F(AgentRows, StoredWordsMustReadExactly) {
  struct Case {
    const char* tier;
    const char* route;
    std::optional<std::string> error;
  };
  // Matching is case-sensitive. When both words are bad the error names the tier, the lower of the
  // two columns.
  const Case cases[] = {
      {"reach", "Default", "cannot read text in column 7 (route): unknown model route `Default`"},
      {"Reach", "default", "cannot read text in column 6 (tier): unknown capability tier `Reach`"},
      {"Reach", "Default", "cannot read text in column 6 (tier): unknown capability tier `Reach`"},
      {"pipeline", "openai", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tier) + " " + c.route);
    testing::exec(db(), "DELETE FROM agents");
    put(make("good", "2026-03-01T08:00:00.000Z"));
    put(make("odd"));
    // Written by SQL because the Tier and AgentRoute of a record cannot hold a misspelled word.
    testing::run(db(), "UPDATE agents SET tier = ?1, route = ?2, can_create_agents = 2 WHERE id = 'odd'", c.tier,
                 c.route);
    auto one = agent(store(), "odd");
    auto all = agents(store(), kAcct);
    if (c.error) {
      ASSERT_FALSE(one);
      EXPECT_EQ(one.error(), *c.error) << "fails rather than answering none";
      ASSERT_FALSE(all);
      EXPECT_EQ(all.error(), *c.error) << "one bad row fails the account's list";
    } else {
      ASSERT_TRUE(one) << one.error();
      EXPECT_EQ((*one)->tier, Tier::pipeline);
      EXPECT_EQ((*one)->route, AgentRoute(model::Route::openai));
      EXPECT_TRUE((*one)->can_create_agents) << "a flag stored as 2";
      // "good" was created an hour before "odd", so it leads the list.
      EXPECT_EQ(ids(all), (std::vector<std::string>{"good", "odd"}));
    }
  }
}

TEST_F(AgentRows, AFailedWriteNamesTheAgent) {
  // SQLite shows a TEMP trigger only to the connection that created it, so it must be made through
  // store(), which put_agent writes with.
  testing::exec(store(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON agents "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  auto stored = put_agent(store(), make("a"));
  ASSERT_FALSE(stored);
  // The message uses the agent's name, Ada, rather than its id, and passes on the database's own
  // text.
  EXPECT_EQ(stored.error(), "cannot store agent Ada: database or disk is full");
  EXPECT_EQ(text(db(), "SELECT id FROM agents"), "<none>");
}

}  // namespace
}  // namespace ovel::store
