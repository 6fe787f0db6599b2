// Ledger reads: the account's ledger in its order with standings folded,
// settled entries and limits, promotion and due trust as read; the entry's
// JSON; and one obligation by id with its evidence sender and the founder's
// promotion mark.
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ledger_testing.h"
#include "store/ledger/detail.h"
#include "store/ledger/entries.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::account;
using testing::ChainRow;
using testing::decide;
using testing::json;
using testing::MessageRow;
using testing::Obligation;
using testing::oid;

// Exercises the ledger's read functions on rows inserted straight into the test database, so each
// test decides exactly what is stored. Most checks go through read(), which ids() reduces to an
// ordered list of ids and only() searches for a single entry. by_id() takes the other path, a
// lookup by id that is given no account. Nothing is cached between checks: each helper call reads
// again, so a test can change a row or move the clock and then look at the same entry. The
// promotion mark is the one write tested here, and its effect is checked both in the filings table
// and through the ledger.
class LedgerReadTest : public testing::LedgerTest {
 protected:
  // SIZE_MAX stands for no limit. A failed read fails the test but does not stop it, and the empty
  // vector returned then makes the caller's own expectations fail as well.
  std::vector<LedgerEntry> read(bool include_settled = true, std::size_t limit = SIZE_MAX) {
    auto entries = ledger(store(), account(), include_settled, limit);
    EXPECT_TRUE(entries) << entries.error();
    return entries.value_or(std::vector<LedgerEntry>{});
  }
  std::vector<std::string> ids(bool include_settled = true, std::size_t limit = SIZE_MAX) {
    std::vector<std::string> out;
    for (const LedgerEntry& e : read(include_settled, limit)) out.push_back(e.id.str());
    return out;
  }
  // Searches the full ledger, settled entries included, so a closed obligation is found too. The
  // entry is returned by value because the vector it sits in is gone once this returns. For an
  // absent id the test fails and a default entry comes back, so the caller's next checks still
  // run.
  LedgerEntry only(const char* id) {
    for (LedgerEntry& e : read()) {
      if (e.id.view() == id) return e;
    }
    ADD_FAILURE() << id << " is not in the ledger";
    return {};
  }
  // A read error and an unknown id both come back as nullopt, but only the error fails the test
  // here. A nullopt without a failure therefore means that no such obligation exists.
  std::optional<LedgerEntry> by_id(const char* id) {
    auto e = obligation(store(), oid(id));
    EXPECT_TRUE(e) << e.error();
    return e.value_or(std::nullopt);
  }
  void chain(const char* id, const char* last_message_at) {
    insert(db(), ChainRow{.id = id, .title = std::string("About ") + id, .last_message_at = last_message_at});
  }
};

TEST_F(LedgerReadTest, DatedFirstThenByChainActivityThenById) {
  chain("c-old", "2026-02-01T10:00:00.000Z");
  chain("c-new", "2026-02-20T10:00:00.000Z");
  const std::string due = "2026-03-04T23:59:59.000Z";
  // Sits on the most recently active chain but is due a day later, so it must still follow the
  // three entries due on 4 March: the due date outranks chain activity.
  insert(db(), Obligation{.id = "d-late", .chain_id = "c-new", .due_at = "2026-03-05T23:59:59.000Z"});
  insert(db(), Obligation{.id = "d-old-chain", .chain_id = "c-old", .due_at = due});
  insert(db(), Obligation{.id = "d-new-chain", .chain_id = "c-new", .due_at = due});
  // No chain row: its own first-seen time (2026-02-10) stands in, between the two chains.
  insert(db(), Obligation{.id = "d-no-chain", .chain_id = "gone", .first_seen = "2026-02-10T10:00:00.000Z",
                          .due_at = due});
  // Inserted before u-a on purpose. Both are undated and on the same chain, so only the id can put
  // u-a first.
  insert(db(), Obligation{.id = "u-b", .chain_id = "c-new"});
  insert(db(), Obligation{.id = "u-a", .chain_id = "c-new"});
  insert(db(), Obligation{.id = "u-old", .chain_id = "c-old"});
  // Shares its due date and chain with the leading entry, so it would show up near the top if the
  // read did not keep to one account.
  insert(db(), Obligation{.id = "a-elsewhere", .account = "other", .chain_id = "c-new", .due_at = due});

  // The three entries due on 4 March come newest activity first: 20 February, 10 February, 1
  // February. d-late follows, then the undated ones, where c-new precedes c-old.
  EXPECT_EQ(ids(), (std::vector<std::string>{"d-new-chain", "d-no-chain", "d-old-chain", "d-late", "u-a", "u-b",
                                             "u-old"}));
  EXPECT_EQ(only("d-no-chain").chain_title, std::nullopt);
  EXPECT_EQ(only("d-old-chain").chain_title, "About c-old");
}

TEST_F(LedgerReadTest, SettledEntriesAndTheLimit) {
  // No chain row, no due date and equal first-seen times, so these five are ordered by id alone.
  for (const char* id : {"o1", "o2", "o3", "o4", "o5"}) insert(db(), Obligation{.id = id, .chain_id = "c"});
  decide(db(), "o2", "done", "ovel", "2026-02-02T10:00:00.000Z");
  decide(db(), "o3", "done", "ovel", "2026-02-02T10:00:00.000Z");
  // This ruling has an earlier time than the done above it, yet o3 is expected to be open. The
  // standing is therefore not simply the decision with the latest time.
  decide(db(), "o3", "open", "person", "2026-02-01T10:00:00.000Z");  // reopened by the founder
  decide(db(), "o4", "not_owed", "Person", "2026-02-02T10:00:00.000Z");  // unreadable: no standing
  decide(db(), "o5", "not_owed", "person", "2026-02-02T10:00:00.000Z");

  EXPECT_EQ(ids(), (std::vector<std::string>{"o1", "o2", "o3", "o4", "o5"}));
  EXPECT_EQ(ids(false), (std::vector<std::string>{"o1", "o3", "o4"}));
  // The limit counts the open entries kept, not the rows read.
  EXPECT_EQ(ids(false, 2), (std::vector<std::string>{"o1", "o3"}));
  EXPECT_EQ(ids(true, 2), (std::vector<std::string>{"o1", "o2"}));
  // A limit of zero means no entries, not an unlimited read.
  EXPECT_TRUE(read(true, 0).empty());
  EXPECT_EQ(only("o4").standing, std::nullopt);
  EXPECT_EQ(only("o3").standing->verdict, Verdict::open);
}

TEST_F(LedgerReadTest, PromotionReadsItsFiler) {
  // No filing row exists for t1. A promoted obligation without one is read as promoted by the
  // person.
  insert(db(), Obligation{.id = "by-hand", .chain_id = "c", .promoted_task_id = "t1",
                          .promoted_at = "2026-02-05T10:00:00.000Z"});
  insert(db(), Obligation{.id = "by-ovel", .chain_id = "c", .promoted_task_id = "t2",
                          .promoted_at = "2026-02-05T10:00:00.000Z"});
  insert(db(), Obligation{.id = "unfiled", .chain_id = "c"});
  testing::file(db(), "t2", "by-ovel", "ovel");
  // A filing row alone does not make a promotion: this obligation carries no promoted task, so its
  // promoted_by stays empty.
  testing::file(db(), "t3", "unfiled", "ovel", "2026-02-06T10:00:00.000Z");
  // The assistant's ruling must not be mistaken for its filing; by-hand still reads as promoted by
  // the person.
  decide(db(), "by-hand", "open", "ovel", "2026-02-02T10:00:00.000Z");

  EXPECT_EQ(only("by-hand").promoted_by, "person");
  EXPECT_EQ(only("by-ovel").promoted_by, "ovel");
  EXPECT_EQ(only("unfiled").promoted_by, std::nullopt);
  // Promotion does not close an entry.
  EXPECT_EQ(ids(false), (std::vector<std::string>{"by-hand", "by-ovel", "unfiled"}));
}

TEST_F(LedgerReadTest, DueTrustAndSourceAreReadAgainstNow) {
  // trust and read_source are the expected JSON words without their quotes, which the comparison
  // adds.
  struct Case {
    const char* id;
    std::optional<std::string> due_at;
    std::optional<std::string> source;
    const char* trust;
    const char* read_source;
  };
  // A date equal to now still counts as ahead. An unreadable date grades as none but keeps its
  // source. Source words must match exactly, so "Weekday" and "month-end" read as none, while the
  // grade of the date beside them is unaffected.
  const Case cases[] = {
      {"a-now", std::string(testing::kLedgerNow), "explicit", "ahead", "explicit"},
      {"b-passed", "2026-02-27T23:59:59.000Z", "weekday", "passed", "weekday"},
      {"c-too-old", "2025-10-01T23:59:59.000Z", "month_end", "too_old", "month_end"},
      {"d-unreadable", "by Friday", "relative", "none", "relative"},
      {"e-capital", "2026-03-02T23:59:59.000Z", "Weekday", "ahead", "none"},
      {"f-hyphen", "2026-03-02T23:59:59.000Z", "month-end", "ahead", "none"},
      {"g-null", std::nullopt, std::nullopt, "none", "none"},
  };
  for (const Case& c : cases) {
    insert(db(), Obligation{.id = c.id, .chain_id = "c", .due_at = c.due_at, .due_at_source = c.source});
  }
  for (const Case& c : cases) {
    const LedgerEntry e = only(c.id);
    EXPECT_EQ(json(e.due_trust), fmt::format("\"{}\"", c.trust)) << c.id;
    EXPECT_EQ(json(e.due_at_source), fmt::format("\"{}\"", c.read_source)) << c.id;
  }
  // The clock moves on: the same row grades again on the next read.
  set_clock("2026-03-03T09:00:00.000Z");
  // Due at the end of 2 March, the entry was ahead on the first read and has passed by 9:00 on 3
  // March. The row itself was not touched, so the grade has to be worked out on each read.
  EXPECT_EQ(only("e-capital").due_trust, obligations::DueTrust::Passed);
}

TEST_F(LedgerReadTest, AnEntryIsWrittenWithEveryKeyInOrder) {
  insert(db(), ChainRow{.id = "c1", .title = "Deck review", .last_message_at = "2026-02-01T10:00:00.000Z"});
  insert(db(), MessageRow{.id = "m1", .subject = "The deck", .from_email = "Kim@Partner.example"});
  // Fills the optional fields, except that addressed is left null to show that it is written as
  // "unknown".
  insert(db(), Obligation{.id = "full", .chain_id = "c1", .evidence_message_id = "m1",
                          .promoted_task_id = "t1", .promoted_at = "2026-02-02T09:00:00.000Z",
                          .quote = "Can you send the deck by Friday?", .owed_by = "me@founder.example",
                          .ball = "me", .due_raw = "by Friday", .due_at = "2026-03-06T23:59:59.000Z",
                          .due_at_source = "weekday", .confidence = 0.85, .addressed = std::nullopt});
  // This filer is neither "person" nor "ovel"; it must reach promotedBy unchanged.
  testing::file(db(), "t1", "full", "ovel_link");
  decide(db(), "full", "open", "ovel", "2026-02-01T10:00:00.000Z", "Can you send the deck by Friday?");
  // Neither the chain nor the evidence message has a row, so the fields taken from them have
  // nothing to draw on. The whole-number confidence must still be written as 1.0.
  insert(db(), Obligation{.id = "bare", .chain_id = "gone", .evidence_message_id = "forgotten", .confidence = 1});

  // The whole text is compared, so a renamed, moved, added or dropped key fails the test. The
  // decision's note is not part of the standing.
  EXPECT_EQ(json(only("full")),
            R"({"id":"full","chainId":"c1","chainTitle":"Deck review","evidenceSubject":"The deck",)"
            R"("actionText":"Send the deck","evidenceQuote":"Can you send the deck by Friday?",)"
            R"("evidenceMessageId":"m1","evidenceFrom":"Kim@Partner.example","owedBy":"me@founder.example",)"
            R"("ballInCourt":"me","dueRaw":"by Friday",)"
            R"("dueAt":"2026-03-06T23:59:59.000Z","dueTrust":"ahead","dueAtSource":"weekday",)"
            R"("addressed":"unknown","confidence":0.85,"firstSeenAt":"2026-02-01T10:00:00.000Z",)"
            R"("lastSeenAt":"2026-02-01T10:00:00.000Z","promotedTaskId":"t1",)"
            R"("promotedAt":"2026-02-02T09:00:00.000Z","promotedBy":"ovel_link",)"
            R"("standing":{"verdict":"open","source":"ovel","at":"2026-02-01T10:00:00.000Z",)"
            R"("settledByPerson":false,"housekeeping":false}})");
  // Absent values keep their key and are written as null, whereas dueTrust and dueAtSource say
  // "none".
  EXPECT_EQ(json(only("bare")),
            R"({"id":"bare","chainId":"gone","chainTitle":null,"evidenceSubject":null,)"
            R"("actionText":"Send the deck","evidenceQuote":"the quote","evidenceMessageId":"forgotten",)"
            R"("evidenceFrom":null,"owedBy":"me@founder.example","ballInCourt":"me","dueRaw":null,"dueAt":null,"dueTrust":"none",)"
            R"("dueAtSource":"none","addressed":"directly","confidence":1.0,)"
            R"("firstSeenAt":"2026-02-01T10:00:00.000Z","lastSeenAt":"2026-02-01T10:00:00.000Z",)"
            R"("promotedTaskId":null,"promotedAt":null,"promotedBy":null,"standing":null})");
}

TEST_F(LedgerReadTest, ARowThatCannotBeReadFailsTheWholeRead) {
  insert(db(), Obligation{.id = "fine", .chain_id = "c"});
  insert(db(), Obligation{.id = "broken", .chain_id = "c"});
  // SQLite accepts the word in this column, so the trouble appears when the row is read, not at
  // the update.
  testing::run(db(), "UPDATE obligations SET confidence = 'high' WHERE id = 'broken'");
  auto entries = ledger(store(), account(), true, SIZE_MAX);
  // Fatal on purpose: error() may only be called on a result that holds no value.
  ASSERT_FALSE(entries);
  EXPECT_NE(entries.error().find("confidence"), std::string::npos) << entries.error();
  // Read by id, only the broken row fails; its neighbour, lost from the whole-ledger read, is
  // still available.
  EXPECT_FALSE(obligation(store(), oid("broken")));
  EXPECT_TRUE(obligation(store(), oid("fine")));
}

TEST_F(LedgerReadTest, OneObligationByIdWhereverItLives) {
  // Both rows belong to another account than the fixture's, so finding them shows that lookup by
  // id is not bound to one account.
  insert(db(), MessageRow{.id = "m1", .account = "other", .subject = "Contract", .from_email = "ann@partner.example",
                          .from_name = "Ann", .to_emails = "me@founder.example\nbob@partner.example",
                          .direction = "in"});
  insert(db(), Obligation{.id = "o1", .account = "other", .chain_id = "c", .evidence_message_id = "m1"});
  decide(db(), "o1", "done", "person", "2026-02-02T10:00:00.000Z");

  const auto e = by_id("o1");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->evidence_subject, "Contract");
  EXPECT_EQ(e->standing->verdict, Verdict::done);
  EXPECT_TRUE(e->standing->settled_by_person);
  auto sender = evidence_sender(store(), oid("o1"));
  ASSERT_TRUE(sender) << sender.error();
  // The recipients come back as stored, one address per line, not split into a list.
  EXPECT_EQ(*sender, (EvidenceSender{.from_email = "ann@partner.example",
                                     .from_name = "Ann",
                                     .direction = "in",
                                     .to_emails = "me@founder.example\nbob@partner.example"}));

  // The evidence message forgotten: the entry stays, its sender is gone.
  testing::run(db(), "DELETE FROM messages WHERE id = 'm1'");
  EXPECT_EQ(by_id("o1")->evidence_subject, std::nullopt);
  sender = evidence_sender(store(), oid("o1"));
  ASSERT_TRUE(sender) << sender.error();
  // A missing message is a successful read with no sender, which is why the check above for an
  // error comes first.
  EXPECT_EQ(*sender, std::nullopt);

  EXPECT_EQ(by_id("nope"), std::nullopt);
  // The fallback is a filled sender, so a failed read would compare unequal to nullopt and could
  // not pass for an unknown id.
  EXPECT_EQ(evidence_sender(store(), oid("nope")).value_or(EvidenceSender{}), std::nullopt);
}

TEST_F(LedgerReadTest, TheFoundersPromotionTakesTheTaskOver) {
  insert(db(), Obligation{.id = "o1", .chain_id = "c"});
  insert(db(), Obligation{.id = "o2", .chain_id = "c"});
  // t1 was filed by the assistant for o2 and undone since.
  testing::run(db(),
               "INSERT INTO task_filings (task_id, obligation_id, filed_by, filed_version, at, undone_at, "
               "undone_reason) VALUES ('t1', 'o2', 'ovel', 'v7', '2026-02-02T09:00:00.000Z', "
               "'2026-02-03T09:00:00.000Z', 'person')");

  ASSERT_TRUE(mark_promoted(store(), oid("o1"), "t1"));
  // The dashes are nulls. The filing for t1 is taken over in place: it changes obligation and
  // filer, gets the current time, and loses its version and its undone marks.
  EXPECT_EQ(table("task_filings", "task_id, obligation_id, filed_by, filed_version, at, undone_at, undone_reason"),
            "t1|o1|person|-|2026-03-01T09:00:00.000Z|-|-");
  EXPECT_EQ(only("o1").promoted_task_id, "t1");
  EXPECT_EQ(only("o1").promoted_at, "2026-03-01T09:00:00.000Z");
  EXPECT_EQ(only("o1").promoted_by, "person");

  // Promoted again, to another task: the obligation moves, t1's row stays as it was.
  set_clock("2026-03-02T09:00:00.000Z");
  ASSERT_TRUE(mark_promoted(store(), oid("o1"), "t2"));
  // Each task has its own filing row, so t1 still names o1 although o1 itself now points only to
  // t2.
  EXPECT_EQ(table("task_filings", "task_id, obligation_id, filed_by, at", "task_id"),
            "t1|o1|person|2026-03-01T09:00:00.000Z / t2|o1|person|2026-03-02T09:00:00.000Z");
  EXPECT_EQ(only("o1").promoted_task_id, "t2");

  // An id that names nothing is no error; its filing row is still written.
  ASSERT_TRUE(mark_promoted(store(), oid("gone"), "t3"));
  EXPECT_EQ(testing::text(db(), "SELECT obligation_id FROM task_filings WHERE task_id = 't3'"), "gone");
}

// The ledger's reads never wait for a pass: while another thread holds the
// writer's lock mid-transaction, they answer from the last committed state.
TEST_F(LedgerReadTest, ReadsAnswerWhileAPassHoldsTheLock) {
  insert(db(), Obligation{.id = "o1", .chain_id = "c"});
  // held tells the test that the uncommitted writes are in place; go keeps the transaction open
  // until the reads are done. Both are declared before the thread, so it is joined before they are
  // destroyed.
  std::promise<void> held;
  std::promise<void> go;
  std::jthread pass([&] {
    auto guard = store().lock();
    auto tx = Tx::write(guard->conn());
    testing::run(guard->conn(), "UPDATE obligations SET action_text = 'uncommitted' WHERE id = 'o1'");
    decide(guard->conn(), "o1", "done", "person", "2026-02-02T10:00:00.000Z");
    held.set_value();
    go.get_future().wait();
  });
  // Without this wait the reads could run before the lock is taken and would prove nothing.
  held.get_future().wait();
  // A read that needed the writer's lock would hang here, since go is set only after the reads.
  EXPECT_EQ(read().front().action_text, "Send the deck");
  EXPECT_EQ(by_id("o1")->standing, std::nullopt);
  EXPECT_TRUE(decisions(store(), oid("o1")).value().empty());
  go.set_value();
}

}  // namespace
}  // namespace ovel::store
