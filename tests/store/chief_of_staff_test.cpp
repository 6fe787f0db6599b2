// The chief of staff every account gets: seeded once however many callers
// race, seeded again after an archive, seeded under this machine's mailbox
// only while no account has one, and moved onto the cloud account once.
#include "store/assistant/agents.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/assistant/chats.h"
#include "store/assistant/gaps.h"
#include "store/keys.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using agents::Tier;

// Checks how an account gets its chief of staff and how one seeded for the local mailbox moves to
// the cloud account. Local seeding records its account under a sync key, and rehoming reads that
// key to know which rows to move, so the tests seed locally first and rehome afterwards. Archiving
// clears the way for a new seed. Temporary triggers make chosen writes fail, to show that the
// agent rows and the key change together or not at all.
class ChiefOfStaff : public testing::IndexTest {
 protected:
  // The first column of the first row ("<null>", "<none>").
  std::string text(std::string_view sql) { return testing::text(db(), sql); }
  // On the store's writer connection, where TEMP triggers live.
  void exec(std::string_view sql) { testing::exec(store(), sql); }
  // Counts live agents only, so an archived chief of staff does not hide a missing or doubled new
  // one.
  std::string chiefs(std::string_view account) {
    return text(fmt::format("SELECT count(*) FROM agents WHERE role = 'cos' AND archived_at IS NULL AND account = '{}'",
                            account));
  }
  // No value means that the key was never written.
  std::optional<std::string> key() { return store::sync_get(store(), key::kChiefLocalAccount).value(); }
};

TEST_F(ChiefOfStaff, SeededOnceAndAgainAfterItsArchive) {
  const AccountId acct("org_1");
  ASSERT_TRUE(ensure_chief_of_staff(store(), acct));
  // The second call finds a live chief of staff and must succeed without adding another.
  ASSERT_TRUE(ensure_chief_of_staff(store(), acct));
  EXPECT_EQ(chiefs("org_1"), "1");

  auto first = store::chief_of_staff(store(), acct).value();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "Ovel");
  EXPECT_EQ(first->tier, Tier::pipeline);
  EXPECT_TRUE(first->route.is_default());
  EXPECT_TRUE(first->can_create_agents);
  EXPECT_EQ(first->depth, 0);
  EXPECT_EQ(first->created_by, "seed");
  EXPECT_FALSE(first->model || first->parent_id || first->archived_at || first->remote_id);
  // Approval carries the creation time, so the seeded agent counts as approved from the start.
  EXPECT_EQ(first->approved_at, first->created_at);
  EXPECT_EQ(first->updated_at, first->created_at);

  // Archiving keeps the row, so the next call has to make a new agent with its own id rather than
  // revive this one. That is why the table holds two rows at the end.
  ASSERT_TRUE(store::archive_agent(store(), first->id, "2026-03-02T00:00:00.000Z"));
  ASSERT_TRUE(ensure_chief_of_staff(store(), acct));
  auto second = store::chief_of_staff(store(), acct).value();
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
  // The remit and prompt are compared word for word; a change to the seeded text has to be made
  // here too.
  EXPECT_EQ(second->remit,
            "Chief of staff. Understands what the founder needs, and gets it done — by delegating to agents it "
            "creates, or by doing the small things itself.");
  EXPECT_EQ(second->prompt,
            "You are Ovel, chief of staff to the founder whose machine this is.\n\n"
            "Delegate work rather than doing it yourself. Anything that is more than a few steps, or that needs "
            "sustained attention, goes to an agent you create for it rather than into this conversation. Give each "
            "one a narrow remit and the lowest tier that can do the job. Creating an agent is visible to the founder "
            "before it runs.\n\n"
            "Do small things yourself: a question you can answer from the mail index, a lookup, a one-paragraph "
            "draft.\n\n"
            "You can read the founder's mail, including messages Ovel's servers have already deleted, because this "
            "machine keeps its own copy. You never send anything. You draft; the founder sends.\n\n"
            "You keep a memory of the founder — who they are, the people they know, their work and their "
            "preferences. Read it with read_memory and add to it with remember. Remember only what the founder "
            "tells you, in their own words; never record something you merely inferred.");
  EXPECT_EQ(text("SELECT count(*) FROM agents"), "2");
}

// The mail pass and the session read call this together at launch.
TEST_F(ChiefOfStaff, CallersAtOnceSeedOne) {
  std::vector<std::jthread> callers;
  std::atomic<int> failed = 0;
  for (int i = 0; i < 8; ++i) {
    // The loop counter is copied because it changes while the threads run. Odd values take the
    // plain call and even ones the local call, four of each, so the two ways of seeding race each
    // other as well as themselves.
    callers.emplace_back([&, i] {
      const Status st = i % 2 ? ensure_chief_of_staff(store(), AccountId("org_1"))
                              : ensure_local_chief_of_staff(store(), AccountId("org_1"));
      if (!st) ++failed;
    });
  }
  // Destroying a jthread joins it, so the counts below are read after all callers are done. It has
  // to happen here: the threads refer to `failed`, which is declared after `callers` and would be
  // destroyed before it.
  callers.clear();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(chiefs("org_1"), "1");
}

TEST_F(ChiefOfStaff, LocalSeedingOnlyWhileNoAccountHasOne) {
  // A blank account is accepted without an error, but it seeds nothing and records nothing.
  ASSERT_TRUE(ensure_local_chief_of_staff(store(), AccountId("  ")));
  ASSERT_TRUE(ensure_local_chief_of_staff(store(), AccountId("")));
  EXPECT_EQ(text("SELECT count(*) FROM agents"), "0");
  EXPECT_EQ(key(), std::nullopt);

  // The live chief of staff belongs to a different account, and that is enough to stop the local
  // seed.
  ASSERT_TRUE(ensure_chief_of_staff(store(), AccountId("org_cloud")));
  ASSERT_TRUE(ensure_local_chief_of_staff(store(), AccountId("mailbox_1")));
  EXPECT_EQ(chiefs("mailbox_1"), "0");
  EXPECT_EQ(key(), std::nullopt) << "the key stays untouched";

  // With no live chief of staff anywhere, the local account gets one and is
  // recorded.
  exec("UPDATE agents SET archived_at = '2026-03-02T00:00:00.000Z'");
  ASSERT_TRUE(ensure_local_chief_of_staff(store(), AccountId("mailbox_1")));
  EXPECT_EQ(chiefs("mailbox_1"), "1");
  EXPECT_EQ(key(), "mailbox_1");
}

TEST_F(ChiefOfStaff, ALocalSeedWhoseKeyCannotBeWrittenIsTakenBack) {
  // Refuses just the insert of the local account's key, so the agent itself can still be written
  // before the failure.
  exec("CREATE TEMP TRIGGER no_key BEFORE INSERT ON sync_state WHEN NEW.key = 'agents.cos.local_account' "
       "BEGIN SELECT RAISE(ABORT, 'no writing the key'); END");
  const Status st = ensure_local_chief_of_staff(store(), AccountId("mailbox_1"));
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("no writing the key"), std::string::npos) << st.error();
  // An agent left without its key could never be found for rehoming, so the failed call must leave
  // no row at all.
  EXPECT_EQ(text("SELECT count(*) FROM agents"), "0");
}

TEST_F(ChiefOfStaff, RehomingMovesTheLocalRowsOnceAndSaysSo) {
  // Nothing recorded: nothing to do.
  ASSERT_TRUE(rehome_local_chief_of_staff(store(), AccountId("org_1")));
  // Rehoming must not create the key when there is none.
  EXPECT_EQ(key(), std::nullopt);

  // Sets up one row in each of three tables: the agent, a gap and a chat thread. These are the
  // three rows reported once the move succeeds.
  ASSERT_TRUE(ensure_local_chief_of_staff(store(), AccountId("mailbox_1")));
  ASSERT_TRUE(store::put_gap(store(), AccountId("mailbox_1"), "bea@x.test", "Who is Bea?"));
  ASSERT_TRUE(store::put_chat_thread(store(),
                                     store::ChatThread{.id = "t1", .account = "mailbox_1", .agent_id = "a",
                                                       .title = "hi", .created_at = "c", .updated_at = "u"},
                                     {}, "2026-03-01T09:00:00.000Z"));

  ASSERT_TRUE(rehome_local_chief_of_staff(store(), AccountId(" \t")));
  EXPECT_EQ(key(), "mailbox_1") << "a blank cloud account keeps the key";

  // A move the database refuses keeps the key, so the next call repeats it.
  exec("CREATE TEMP TRIGGER no_move BEFORE UPDATE ON chat_threads BEGIN SELECT RAISE(ABORT, 'no moving'); END");
  // The refusal hits the chat thread, yet the chief of staff must still be under mailbox_1
  // afterwards: the move is undone across tables, not just in the one that failed.
  EXPECT_FALSE(rehome_local_chief_of_staff(store(), AccountId("org_1")));
  EXPECT_EQ(key(), "mailbox_1");
  EXPECT_EQ(chiefs("mailbox_1"), "1");
  // The same call is repeated without the trigger and now has to move everything, which shows that
  // the failure left it repeatable.
  exec("DROP TRIGGER temp.no_move");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rehome_local_chief_of_staff(store(), AccountId("org_1")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "re-homed 3 row(s) from this machine's mailbox onto the Ovel account\n");
  EXPECT_EQ(key(), "");
  EXPECT_EQ(chiefs("org_1"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM gaps WHERE account = 'org_1'"), "1");

  // Once emptied, later calls do nothing, and say nothing.
  ::testing::internal::CaptureStderr();
  // A different target account would reveal a second move, because the chief of staff would then
  // leave org_1.
  ASSERT_TRUE(rehome_local_chief_of_staff(store(), AccountId("org_2")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(chiefs("org_1"), "1");
}

TEST_F(ChiefOfStaff, RehomingWithNothingToMoveIsSilentAndEmptiesTheKey) {
  // Writes the key by hand for an account that owns no rows. The move finds nothing and prints no
  // count, but it still has to clear the key so that later calls have no work to do.
  ASSERT_TRUE(store::sync_set(store(), key::kChiefLocalAccount, "mailbox_gone"));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(rehome_local_chief_of_staff(store(), AccountId("org_1")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(key(), "");
}

}  // namespace
}  // namespace ovel::store
