// Chat threads and turns: a save keeps the thread's first title and replaces
// its transcript whole, in order, under one instant; the lists; deleting;
// a failed save that changes nothing; and the records' JSON.
#include "store/assistant/chats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/assistant/agents.h"
#include "text/json.h"

namespace ovel::store {
namespace {

using testing::integer;
using testing::text;

// Drives chat threads and their turns through the store and checks what comes back. The fixture's
// save() writes a thread with its whole transcript, listed() and turns_of() read through the
// store's own calls, and direct SQL on db() looks at the tables where those calls could hide
// leftover rows. Instants are passed in as fixed strings, so the order of threads and the updated
// time can be compared exactly. The last test checks the JSON form of both records.
const AccountId kAcct("acct");

// Both times are fixed at 09:00:00, so a different updated_at in a listing must have come from the
// instant given to the save.
ChatThread thread(std::string id, std::string title = "Lunch with Bea?", std::string agent = "cos",
                  std::string account = "acct") {
  return ChatThread{.id = std::move(id),
                    .account = std::move(account),
                    .agent_id = std::move(agent),
                    .title = std::move(title),
                    .created_at = "2026-03-01T09:00:00.000Z",
                    .updated_at = "2026-03-01T09:00:00.000Z"};
}

ChatTurn said(std::string role, std::string words) { return ChatTurn{.role = std::move(role), .text = std::move(words)}; }

class ChatStore : public testing::IndexTest {
 protected:
  void save(const ChatThread& t, const std::vector<ChatTurn>& turns, std::string_view at) {
    auto s = put_chat_thread(store(), t, turns, at);
    // ASSERT leaves this helper but not the calling test, which carries on after a failed save
    // with the failure recorded.
    ASSERT_TRUE(s) << s.error();
  }
  std::vector<ChatThread> listed(std::string_view agent = "cos", const AccountId& account = kAcct) {
    auto l = chat_threads(store(), account, agent);
    // Throwing ends the test with the store's error, so a failed read cannot pass for an empty
    // list.
    if (!l) throw std::runtime_error(l.error());
    return *l;
  }
  std::vector<ChatTurn> turns_of(std::string_view id) {
    auto t = chat_turns(store(), id);
    if (!t) throw std::runtime_error(t.error());
    return *t;
  }
};

TEST_F(ChatStore, ASaveKeepsTheFirstTitleAndReplacesTheTranscriptUnderOneInstant) {
  // Sets each optional field and both flags, so a column lost on the way to the table or back
  // shows up in the comparison.
  const ChatTurn full{.role = "assistant", .text = "Booked.", .model = "qwen3:8b", .ms = 812,
                      .tools = R"([{"name":"calendar"}])", .proposals = R"([])", .error = true, .stopped = true};
  save(thread("t1"), {said("user", "Lunch with Bea?"), full}, "2026-03-01T09:00:01.000Z");

  // Same id as the first save with everything else changed, including a turn count of 99. The
  // listing below must still show the first title, account and agent, and a count of 4 taken from
  // the turns really stored.
  ChatThread again = thread("t1", "Something else", "other-agent", "acct2");
  again.created_at = "2027-01-01T00:00:00.000Z";
  again.updated_at = "2027-01-01T00:00:00.000Z";
  again.turns = 99;
  // Three identical turns around a different one: a store that dropped duplicates or sorted by
  // content would not give this list back.
  const std::vector<ChatTurn> second = {said("user", "again"), said("user", "again"), full, said("user", "again")};
  save(again, second, "2026-03-01T09:05:00.000Z");

  ChatThread want = thread("t1");
  want.updated_at = "2026-03-01T09:05:00.000Z";
  want.turns = 4;
  EXPECT_EQ(listed(), std::vector<ChatThread>{want}) << "account, agent, title and createdAt as first saved";
  EXPECT_EQ(turns_of("t1"), second) << "duplicates and all, in the order of the last save";
  // DISTINCT folds equal instants into one, so a single value proves that the four turns share the
  // second save's time and that no row from 09:00:01 is left.
  EXPECT_EQ(text(db(), "SELECT group_concat(DISTINCT at) FROM chat_messages"), "2026-03-01T09:05:00.000Z");

  save(again, {}, "2026-03-01T09:06:00.000Z");
  EXPECT_TRUE(turns_of("t1").empty());
  EXPECT_EQ(listed().at(0).turns, 0);
  save(thread("t2"), {}, "2026-03-01T09:07:00.000Z");
  // t2 was saved at 09:07 and t1 at 09:06, so the new thread comes first in the list.
  EXPECT_EQ(listed().at(0).id, "t2") << "an empty save creates the thread";
  EXPECT_EQ(listed().at(0).turns, 0);
}

TEST_F(ChatStore, ListsTheAccountsThreadsWithOneAgentNewestFirst) {
  // The agent needs a row here because it is archived further down; the other tests save threads
  // without creating one.
  ASSERT_TRUE(put_agent(store(), agents::Agent{.id = "cos", .account = "acct", .name = "Ada", .role = "cos",
                                               .created_by = "seed", .created_at = "2026-03-01T08:00:00.000Z",
                                               .updated_at = "2026-03-01T08:00:00.000Z"}));
  // Saved in the order old, new, mid, which matches neither the expected order nor its reverse, so
  // insertion order cannot pass for sorting by time.
  save(thread("old"), {said("user", "a")}, "2026-03-01T09:00:00.000Z");
  save(thread("new"), {said("user", "b"), said("assistant", "c")}, "2026-03-01T09:10:00.000Z");
  save(thread("mid"), {}, "2026-03-01T09:05:00.000Z");
  // This thread and the next carry the latest instant, 09:20, and would head the list if the agent
  // or the account filter let them through.
  save(thread("other-agent", "x", "worker"), {}, "2026-03-01T09:20:00.000Z");
  save(thread("other-account", "x", "cos", "acct2"), {}, "2026-03-01T09:20:00.000Z");
  ASSERT_TRUE(archive_agent(store(), "cos", "2026-03-01T10:00:00.000Z"));

  std::vector<std::string> ids;
  std::vector<std::int64_t> turns;
  for (const ChatThread& t : listed()) {
    ids.push_back(t.id);
    turns.push_back(t.turns);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"})) << "an archived agent's threads stay";
  // Counts line up with the ids above: new has two turns, mid none, old one. A thread without
  // turns must still be listed.
  EXPECT_EQ(turns, (std::vector<std::int64_t>{2, 0, 1}));
  EXPECT_TRUE(listed("cos", AccountId("acct3")).empty());
}

TEST_F(ChatStore, DeletingRemovesTheTurnsAndAnUnknownIdIsNoError) {
  save(thread("t1"), {said("user", "a"), said("assistant", "b")}, "2026-03-01T09:00:00.000Z");
  save(thread("t2"), {said("user", "c")}, "2026-03-01T09:00:00.000Z");
  ASSERT_TRUE(delete_chat_thread(store(), "t1"));
  // Read from the tables directly, since turns left behind by a deleted thread would not show in
  // the thread list. One remaining t1 turn would make the second result longer than "t2".
  EXPECT_EQ(text(db(), "SELECT group_concat(id) FROM chat_threads"), "t2");
  EXPECT_EQ(text(db(), "SELECT group_concat(thread_id) FROM chat_messages"), "t2");
  ASSERT_TRUE(delete_chat_thread(store(), "t1"));
  ASSERT_TRUE(delete_chat_thread(store(), "never"));
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM chat_messages"), 1);
}

TEST_F(ChatStore, AFailedSaveLeavesThePreviousThreadAndTranscript) {
  const std::vector<ChatTurn> first = {said("user", "a"), said("assistant", "b")};
  save(thread("t1"), first, "2026-03-01T09:00:00.000Z");
  // TEMP triggers belong to the connection that creates them, so this one goes through store()
  // rather than db(). It refuses only the text 'boom', which is the second turn below, so the save
  // gets past its first turn before it fails.
  testing::exec(store(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON chat_messages WHEN NEW.text = 'boom' "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  auto s = put_chat_thread(store(), thread("t1"), std::vector{said("user", "fine"), said("user", "boom")},
                           "2026-03-01T09:30:00.000Z");
  ASSERT_FALSE(s);
  // The text raised by the trigger must reach the caller unchanged.
  EXPECT_EQ(s.error(), "database or disk is full");
  EXPECT_EQ(turns_of("t1"), first);
  // The time stays at the first save's 09:00, not 09:30, so the thread row is rolled back together
  // with the turns.
  EXPECT_EQ(listed().at(0).updated_at, "2026-03-01T09:00:00.000Z");
}

TEST_F(ChatStore, RecordsReadAndWriteTheirJson) {
  auto bare = text::read_json<ChatTurn>(R"({"role":"user","text":"hi","error":false,"stopped":false,"extra":1})");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(*bare, said("user", "hi")) << "absent optional fields are none; unknown ones are skipped";
  EXPECT_EQ(text::dump_json(text::to_json(*bare)),
            R"({"role":"user","text":"hi","model":null,"ms":null,"tools":null,"proposals":null,)"
            R"("error":false,"stopped":false})");
  save(thread("t1"), {*bare}, "2026-03-01T09:00:00.000Z");
  // Absent fields must be stored as real NULLs, not as empty text, zero or the word null.
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM chat_messages WHERE model IS NULL AND ms IS NULL AND tools IS NULL "
                          "AND proposals IS NULL"),
            1);
  EXPECT_EQ(turns_of("t1"), std::vector{*bare});

  // Each round removes one flag from a complete turn. Unlike model or tools, the two flags have no
  // default, so the read must fail and name the missing one.
  for (const char* missing : {"error", "stopped"}) {
    text::Json turn = {{"role", "user"}, {"text", "hi"}, {"error", true}, {"stopped", true}};
    turn.erase(missing);
    auto refused = text::from_json<ChatTurn>(turn);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), fmt::format("missing field `{}` (in ChatTurn)", missing));
  }

  auto listed_form = text::read_json<ChatThread>(
      R"({"id":"t","account":"a","agentId":"g","title":"T","createdAt":"c","updatedAt":"u"})");
  ASSERT_TRUE(listed_form) << listed_form.error();
  // Here a missing field is accepted: without a turns entry the count reads as 0, yet writing the
  // record includes it.
  EXPECT_EQ(listed_form->turns, 0);
  listed_form->turns = 3;
  EXPECT_EQ(text::dump_json(text::to_json(*listed_form)),
            R"({"id":"t","account":"a","agentId":"g","title":"T","createdAt":"c","updatedAt":"u","turns":3})");
}

}  // namespace
}  // namespace ovel::store
