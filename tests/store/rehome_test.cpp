// Moving the founder's assistant state from one account to another, all or
// nothing, and naming the founder's account from the chiefs of staff.
#include "store/assistant/rehome.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"
#include "store/assistant/chats.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/gaps.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::integer;
using testing::text;

// Fills accounts with assistant rows, moves them with rehome_founder and compares a listing of
// account names per table before and after. Agents are built here as active chiefs of staff whose
// creation time doubles as their update time; tests set archived_at afterwards where they need an
// archived one. A move either carries every row of the source account across or, on a conflict,
// leaves all tables as they were. The last test covers primary_account, which picks an account
// from the creation times of the active chiefs.
agents::Agent chief(std::string id, std::string account, std::string created_at) {
  return agents::Agent{.id = std::move(id), .account = std::move(account), .name = "Ada", .role = "cos",
                       .created_by = "seed", .created_at = created_at, .updated_at = created_at};
}

// The agent and thread ids contain the account name, so fill() can run for several accounts in one
// test without id clashes.
class Rehoming : public testing::IndexTest {
 protected:
  // One row in each of the four tables for `account`, plus a forgotten
  // entry, an answered gap and an archived agent, and the thread's turns.
  void fill(const std::string& account) {
    const AccountId a(account);
    ASSERT_TRUE(put_agent(store(), chief("cos-" + account, account, "2026-03-01T08:00:00.000Z")));
    agents::Agent gone = chief("gone-" + account, account, "2026-03-01T07:00:00.000Z");
    gone.archived_at = "2026-03-01T08:30:00.000Z";
    ASSERT_TRUE(put_agent(store(), gone));
    ASSERT_TRUE(remember_fact(store(), a, memory::Namespace::people, "Bea", "Bea is the board chair", {}, {}));
    auto old = remember_fact(store(), a, memory::Namespace::areas, "hiring", "Hiring two engineers", {}, {});
    ASSERT_TRUE(old);
    ASSERT_TRUE(forget_memory(store(), a, *old));
    ASSERT_TRUE(put_gap(store(), a, "bea@x.test", "Who is Bea?"));
    auto answered = put_gap(store(), a, std::nullopt, "What is the fund called?");
    ASSERT_TRUE(answered);
    ASSERT_TRUE(answer_gap(store(), *answered));
    ASSERT_TRUE(put_chat_thread(store(),
                                ChatThread{.id = "t-" + account, .account = account, .agent_id = "cos-" + account,
                                           .title = "hi", .created_at = "c", .updated_at = "u"},
                                std::vector{ChatTurn{.role = "user", .text = "hi"}}, "2026-03-01T09:00:00.000Z"));
  }
  // Per table, the accounts of its rows in a stable order.
  std::string accounts() {
    // Every table's part ends in a space, the last one included, which is why the expected strings
    // do too.
    std::string out;
    for (const char* table : {"agents", "memory_entries", "gaps", "chat_threads"})
      out += std::string(table) + ":" +
             text(db(), fmt::format("SELECT group_concat(account, ',') FROM (SELECT account FROM {} ORDER BY "
                                    "account, rowid)",
                                    table)) +
             " ";
    return out;
  }

  // Declared before pin_, which is built from it and, by reverse destruction order, goes away
  // first. The pinned clock therefore outlives its use.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:15:02.123Z")};
  rt::ScopedClock pin_{clock_};
};

TEST_F(Rehoming, NothingToMoveAnswersZeroWithoutTheLock) {
  fill("a");
  const std::string before = accounts();
  auto held = store().lock();  // taking the lock again on this thread would throw
  ASSERT_TRUE(held);
  // Either side empty, or both the same, means there is nothing to do. Account "a" has rows here,
  // so the zero for "a" to "" and "a" to "a" comes from the names and not from an empty source.
  const std::pair<const char*, const char*> pairs[] = {{"", "b"}, {"a", ""}, {"a", "a"}, {"", ""}};
  for (auto [from, to] : pairs) {
    SCOPED_TRACE(std::string(from) + "->" + to);
    auto moved = rehome_founder(store(), AccountId(from), AccountId(to));
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(*moved, 0u);
  }
  EXPECT_EQ(accounts(), before);
}

TEST_F(Rehoming, EveryRowOfTheAccountMovesAndOthersStay) {
  // The leading space makes this a different account. If the move trimmed or loosely matched
  // names, these rows would go along; instead they stay and sort first in the listing, as in
  // "agents: a, a,cloud,cloud".
  fill(" a");
  fill("a");
  auto moved = rehome_founder(store(), AccountId("a"), AccountId("cloud"));
  ASSERT_TRUE(moved) << moved.error();
  // Two agents, two memories, two gaps and one thread make 7. The chat turn isn't counted.
  EXPECT_EQ(*moved, 2u + 2u + 2u + 1u) << "archived, forgotten and answered rows move too";
  EXPECT_EQ(accounts(), "agents: a, a,cloud,cloud memory_entries: a, a,cloud,cloud gaps: a, a,cloud,cloud "
                        "chat_threads: a,cloud ");
  EXPECT_EQ(chat_turns(store(), "t-a").value().size(), 1u) << "turns follow their thread";

  auto again = rehome_founder(store(), AccountId("a"), AccountId("cloud"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u) << "an account with no rows moves nothing and succeeds";
}

TEST_F(Rehoming, AConflictingMemoryPathMovesNothing) {
  fill("a");
  // "bea" here and "Bea" from fill() end up with the same path, so the clash appears only once
  // both entries belong to "cloud".
  ASSERT_TRUE(remember_fact(store(), AccountId("cloud"), memory::Namespace::people, "bea", "Bea chairs", {}, {}));
  const std::string before = accounts();
  auto moved = rehome_founder(store(), AccountId("a"), AccountId("cloud"));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "UNIQUE constraint failed: memory_entries.account, memory_entries.path");
  EXPECT_EQ(accounts(), before) << "the agents moved before the conflict are rolled back";
}

TEST_F(Rehoming, TheFoundersAccountIsTheOldestActiveChiefOfStaffs) {
  // Having no chief of staff is a successful answer with no account in it, not an error.
  EXPECT_EQ(primary_account(store()).value(), std::nullopt);
  agents::Agent archived = chief("archived", "first", "2026-02-01T00:00:00.000Z");
  archived.archived_at = "2026-02-02T00:00:00.000Z";
  ASSERT_TRUE(put_agent(store(), archived));
  EXPECT_EQ(primary_account(store()).value(), std::nullopt) << "only archived ones";

  ASSERT_TRUE(put_agent(store(), chief("local", "local", "2026-03-01T08:00:00.000Z")));
  // Inserted second but created an hour earlier than "local", so the creation time decides and not
  // the insertion order. The archived agent from February is older than both and is still passed
  // over.
  ASSERT_TRUE(put_agent(store(), chief("cloud", "cloud", "2026-03-01T07:00:00.000Z")));
  EXPECT_EQ(primary_account(store()).value(), AccountId("cloud"));

  ASSERT_TRUE(rehome_founder(store(), AccountId("local"), AccountId("cloud")));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM agents WHERE account = 'cloud' AND role = 'cos'"), 2)
      << "nothing is merged";
  // The account now has two active chiefs, and the lookup answers with the one created at 07:00,
  // not the one that just moved in.
  EXPECT_EQ(chief_of_staff(store(), AccountId("cloud")).value()->id, "cloud");
}

}  // namespace
}  // namespace ovel::store
