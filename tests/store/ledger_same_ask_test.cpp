// The same ask on several threads: which asks are grouped, which survives,
// which are closed, and that one ledger always gives the same answer.
#include "store/ledger/same_ask.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::Obligation;

constexpr std::string_view kQuote = "Could you please send me the signed Q3 contract by Friday?";
constexpr std::string_view kAction = "Send the signed Q3 contract";

class SameAskTest : public testing::LedgerTest {
 protected:
  // An ask from ann@partner.example on its own chain, its evidence received
  // at minute `minute`, first seen at minute `seen`.
  void ask(std::string_view id, int minute, int seen, std::string_view action = kAction,
           std::string_view sender = "Ann@Partner.example ", std::optional<std::string> task = std::nullopt) {
    const std::string message = fmt::format("m-{}", id);
    testing::insert(db(), testing::MessageRow{.id = message,
                                              .chain_id = fmt::format("c-{}", id),
                                              .from_email = std::string(sender),
                                              .received_at = testing::minute(minute)});
    testing::insert(db(), Obligation{.id = std::string(id),
                                     .chain_id = fmt::format("c-{}", id),
                                     .action = std::string(action),
                                     .evidence_message_id = message,
                                     .first_seen = testing::minute(seen),
                                     .promoted_task_id = std::move(task),
                                     .quote = std::string(kQuote),
                                     .owed_by = "me@founder.example"});
  }
  std::string closures() {
    return table("obligation_decisions", "obligation_id, verdict, source, housekeeping, note", "rowid");
  }
  static std::string closed(std::string_view id, std::string_view survivor) {
    return fmt::format(
        "{}|not_owed|ovel|1|[duplicate] the same ask from the same sender arrived on another thread; it is kept "
        "open as {}",
        id, survivor);
  }
};

TEST_F(SameAskTest, SweepKeepsTheBestRankedAskAndClosesItsSameAsks) {
  struct Case {
    std::string_view name;
    bool founder_reopens_a;  // after asks a (minute 1), b (2), c (3)
    std::optional<std::string> task_on_a;
    std::string want;
    std::uint64_t closed;
  };
  const std::vector<Case> cases = {
      {"the newest evidence survives", false, std::nullopt, closed("b", "c") + " / " + closed("a", "c"), 2},
      {"a promoted ask survives", false, "task-1", closed("c", "a") + " / " + closed("b", "a"), 2},
      {"a loser the founder reopened stays open", true, std::nullopt,
       "a|open|person|0|- / " + closed("c", "a") + " / " + closed("b", "a"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::exec(db(), "DELETE FROM obligations; DELETE FROM obligation_decisions; DELETE FROM messages");
    ask("a", 1, 1, kAction, "Ann@Partner.example ", c.task_on_a);
    ask("b", 2, 2);
    ask("c", 3, 3);
    if (c.founder_reopens_a) testing::decide(db(), "a", "open", "person", testing::minute(5));
    EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(c.closed));
    EXPECT_EQ(closures(), c.want);
    // Nothing is left to close.
    EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(0));
  }
}

TEST_F(SameAskTest, AsksThatAreNotTheSameAskStayOpen) {
  // Other actions that the rules tell apart, and a sender with no address.
  ask("a", 1, 1, "Send the signed Q3 contract");
  ask("b", 2, 2, "Send the signed Q4 contract");
  ask("x", 3, 3, kAction, "  ");
  ask("y", 4, 4, kAction, "");
  EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(0));
  EXPECT_EQ(closures(), "");
}

TEST_F(SameAskTest, TheLimitLeavesTheRestForTheNextSweep) {
  testing::exec(db(), "BEGIN");
  for (int i = 0; i <= 350; ++i) ask(fmt::format("o{:03}", i), 1, 1);
  testing::exec(db(), "COMMIT");
  EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(300));
  EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(50));
  EXPECT_EQ(collapse_same_asks(store(), testing::account(), 300), Result<std::uint64_t>(0));
  // Equal evidence times and first sightings: the smallest id survives.
  EXPECT_EQ(testing::text(db(), "SELECT count(*) FROM obligation_decisions WHERE note LIKE '%kept open as o000'"), "350");
}

TEST_F(SameAskTest, GroupNamesTheSurvivorAndWhatItCloses) {
  ask("a", 1, 1);
  ask("b", 2, 2);
  ask("c", 3, 3, kAction, "Ann@Partner.example ", "task-1");
  ask("d", 4, 4, kAction, "someone@else.example");
  // The promoted ask survives: the others name it and close nothing.
  EXPECT_EQ(same_ask_group(store(), testing::account(), testing::oid("a")),
            Result<std::optional<SameAskGroup>>(SameAskGroup{testing::oid("c"), {}}));
  EXPECT_EQ(same_ask_group(store(), testing::account(), testing::oid("c")),
            Result<std::optional<SameAskGroup>>(SameAskGroup{testing::oid("c"), {testing::oid("a"), testing::oid("b")}}));
  // No other open same ask, an unknown id, another account: nothing.
  for (std::string_view id : {"d", "nope"})
    EXPECT_EQ(same_ask_group(store(), testing::account(), testing::oid(id)), Result<std::optional<SameAskGroup>>());
  EXPECT_EQ(same_ask_group(store(), testing::account("other"), testing::oid("a")),
            Result<std::optional<SameAskGroup>>());
  // A closed ask is no longer in anybody's group.
  testing::decide(db(), "a", "done", "ovel", testing::minute(9));
  EXPECT_EQ(same_ask_group(store(), testing::account(), testing::oid("c")),
            Result<std::optional<SameAskGroup>>(SameAskGroup{testing::oid("c"), {testing::oid("b")}}));
}

TEST_F(SameAskTest, TheSameLedgerGivesTheSameGroupWhateverTheInsertionOrder) {
  // The survivor s is newest; its losers come in first-seen order, then id,
  // however the rows went in.
  const std::vector<std::vector<std::string>> orders = {{"s", "k", "j", "z"}, {"z", "j", "s", "k"}};
  std::optional<std::vector<ObligationId>> first;
  for (const auto& order : orders) {
    testing::exec(db(), "DELETE FROM obligations; DELETE FROM obligation_decisions; DELETE FROM messages");
    for (const std::string& id : order) {
      if (id == "s") ask(id, 9, 1);
      if (id == "k") ask(id, 2, 3);
      if (id == "j") ask(id, 2, 3);
      if (id == "z") ask(id, 1, 2);
    }
    auto rows = same_ask_rows(store(), testing::account());
    ASSERT_TRUE(rows) << rows.error();
    std::vector<std::string> ids;
    for (const AskRow& r : *rows) ids.emplace_back(r.id.view());
    EXPECT_EQ(ids, (std::vector<std::string>{"s", "z", "j", "k"}));
    auto group = same_ask_group(store(), testing::account(), testing::oid("s"));
    ASSERT_TRUE(group && *group);
    EXPECT_EQ((*group)->to_close, (std::vector<ObligationId>{testing::oid("z"), testing::oid("j"), testing::oid("k")}));
  }
}

TEST_F(SameAskTest, RowsCarryTheirStandingAndRank) {
  ask("a", 1, 1, kAction, "Ann@Partner.example ", "task-9");
  ask("b", 2, 2);
  testing::decide(db(), "b", "not_owed", "person", testing::minute(3));
  auto rows = same_ask_rows(store(), testing::account(), "ann@partner.example");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].ask_shape.sender, "ann@partner.example");
  EXPECT_TRUE((*rows)[0].open);
  EXPECT_TRUE((*rows)[0].ask_rank.promoted);
  EXPECT_FALSE((*rows)[1].open);
  EXPECT_TRUE((*rows)[1].ask_rank.settled_by_person);
  // The account-wide read folds the same standings.
  auto all = same_ask_rows(store(), testing::account());
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[1].ask_rank, (*rows)[1].ask_rank);
  EXPECT_EQ((*all)[1].open, false);
  // Another sender's asks are not read for this one.
  EXPECT_EQ(same_ask_rows(store(), testing::account(), "bo@x.example")->size(), 0u);
}

}  // namespace
}  // namespace ovel::store
