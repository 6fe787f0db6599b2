// The triage pass's ledger write: upserts, decisions only where the
// assistant may still rule and the verdict changes, same-ask closures both
// ways, and what a failure leaves.
#include "store/ledger/write.h"

#include <gtest/gtest.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "obligations/identity.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using obligations::Claim;
using obligations::Verdict;

// Runs write_obligations on an index holding one inbound message in each of two chains, c-a and
// c-b, and checks the returned counts against the rows in obligations and obligation_decisions.
// SetUp stores the messages and keeps matching TriageMessage values by chain; claim() builds the
// same ask for either message, and write() hands the claims over with that chain's messages. As
// the action text is fixed, id() can compute the fingerprint a claim's decisions are stored under.
// The clock stands still unless a test moves it, so expected timestamps are exact.
const noise::Owner kOwner{"me@founder.example"};
constexpr std::string_view kQuote = "Could you please send me the signed Q3 contract by Friday?";

class WriteTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // m-b arrives a minute after m-a. The duplicate test depends on that order, since the thread
    // with the newer evidence is the one that stays open.
    for (const auto& [id, chain, minute] : {std::tuple{"m-a", "c-a", 1}, {"m-b", "c-b", 2}}) {
      testing::insert(db(), testing::MessageRow{.id = id,
                                                .chain_id = chain,
                                                .from_email = "ann@partner.example",
                                                .received_at = testing::minute(minute),
                                                .direction = "in"});
      messages_[chain] = {TriageMessage{.id = id,
                                        .from_email = "ann@partner.example",
                                        .received_at = testing::minute(minute),
                                        .direction = "in"}};
    }
  }
  static StoredChain chain(std::string_view id) { return StoredChain{.id = std::string(id), .account = "acct"}; }
  static Claim claim(std::string_view message, Verdict status = Verdict::open) {
    return Claim{.action = "Send the signed Q3 contract",
                 .quote = std::string(kQuote),
                 .message_id = std::string(message),
                 .owed_by = "me@founder.example",
                 .due = "Friday",
                 .due_at = "2026-03-06T23:59:59.000Z",
                 .confidence = 0.9,
                 .status = status,
                 .addressed = obligations::Addressed::directly,
                 .due_source = obligations::DueSource::Weekday};
  }
  Result<Written> write(std::string_view chain_id, std::vector<Claim> open, std::vector<Claim> closed = {}) {
    // operator[] inserts, so a chain id that SetUp did not store would be written with an empty
    // message list instead of failing here.
    return write_obligations(store(), chain(chain_id), open, closed, messages_[std::string(chain_id)], kOwner);
  }
  // The text must stay the same as the action in claim(), or the lookups by obligation_id would
  // match nothing.
  static std::string id(std::string_view chain) { return obligations::fingerprint(chain, "Send the signed Q3 contract"); }

  std::map<std::string, std::vector<TriageMessage>> messages_;
};

TEST_F(WriteTest, NewClaimsGetARowAndTheirFirstDecision) {
  const std::string a = id("c-a");
  EXPECT_EQ(write("c-a", {claim("m-a")}), Result<Written>(Written{.decided = 1}));
  EXPECT_EQ(table("obligations",
                  "account, chain_id, action_text, evidence_quote, evidence_message_id, owed_by, ball_in_court, "
                  "due_raw, due_at, due_at_source, confidence, first_seen_at, last_seen_at, addressed"),
            std::string("acct|c-a|Send the signed Q3 contract|") + std::string(kQuote) +
                "|m-a|me@founder.example|me|Friday|2026-03-06T23:59:59.000Z|weekday|0.9|2026-03-01T09:00:00.000Z|"
                "2026-03-01T09:00:00.000Z|directly");
  EXPECT_EQ(testing::text(db(), "SELECT note FROM obligation_decisions"), kQuote);
  // A done claim never seen before is born done.
  Claim done = claim("m-a", Verdict::done);
  // Another action gives another fingerprint. With the old text this would be a changed verdict on
  // the existing row, not a first decision.
  done.action = "Book the venue";
  EXPECT_EQ(write("c-a", {}, {done}), Result<Written>(Written{.decided = 1}));
  // Newest first, so the done decision is read and not the open one written before it.
  EXPECT_EQ(testing::text(db(), "SELECT verdict || '/' || source FROM obligation_decisions ORDER BY rowid DESC"),
            "done/ovel");
  EXPECT_EQ(a.size(), 64u);
}

TEST_F(WriteTest, AReExtractionRefreshesTheRowAndAddsNothingThatAgrees) {
  ASSERT_TRUE(write("c-a", {claim("m-a")}));
  set_clock("2026-03-02T09:00:00.000Z");
  Claim again = claim("m-a");
  again.action = "send the signed Q3 contract!";  // the same fingerprint
  again.due.reset();
  again.due_at.reset();
  again.due_source = obligations::DueSource::None;
  EXPECT_EQ(write("c-a", {again}), Result<Written>(Written{.unchanged = 1}));
  // The refresh is not uniform: the action keeps its first wording and first_seen_at stays on 1
  // March, while the due fields are overwritten even with nothing, and last_seen_at moves to 2
  // March.
  EXPECT_EQ(table("obligations", "action_text, due_raw, due_at, due_at_source, first_seen_at, last_seen_at"),
            "Send the signed Q3 contract|-|-|none|2026-03-01T09:00:00.000Z|2026-03-02T09:00:00.000Z");
  EXPECT_EQ(testing::integer(db(), "SELECT count(*) FROM obligation_decisions"), 1);
  // A changed verdict is a new decision.
  EXPECT_EQ(write("c-a", {}, {claim("m-a", Verdict::done)}), Result<Written>(Written{.decided = 1}));
}

TEST_F(WriteTest, APersonsRulingStandsWhileTheRowIsRefreshed) {
  ASSERT_TRUE(write("c-a", {claim("m-a")}));
  // Stamped an hour after the clock's 09:00, so the person's ruling is later than the open
  // decision the write has just made.
  testing::decide(db(), id("c-a"), "not_owed", "person", "2026-03-01T10:00:00.000Z");
  Claim changed = claim("m-a");
  changed.confidence = 0.4;
  // The claim still says open against the person's not_owed, a difference that would otherwise add
  // a decision. Only the row changes, confidence going from 0.9 to 0.4, and the two decisions stay
  // two.
  EXPECT_EQ(write("c-a", {changed}), Result<Written>(Written{.person_ruled = 1}));
  EXPECT_EQ(testing::text(db(), "SELECT confidence FROM obligations"), "0.4");
  EXPECT_EQ(testing::integer(db(), "SELECT count(*) FROM obligation_decisions"), 2);
}

TEST_F(WriteTest, TheSameAskOnAnotherThreadIsClosedOneWayOrTheOther) {
  // b's evidence is newer, so b survives: writing a after b closes a.
  ASSERT_EQ(write("c-b", {claim("m-b")}), Result<Written>(Written{.decided = 1}));
  set_clock("2026-03-01T09:05:00.000Z");
  // The new claim is counted under closed_duplicates and not under decided, so a claim closed on
  // arrival adds to one count only.
  EXPECT_EQ(write("c-a", {claim("m-a")}), Result<Written>(Written{.closed_duplicates = 1}));
  EXPECT_EQ(testing::text(db(), "SELECT note FROM obligation_decisions WHERE obligation_id = '" + id("c-a") + "'"),
            "[duplicate] the same ask from the same sender arrived on another thread; it is kept open as " + id("c-b"));
  // Only c-a was written at 09:05, yet the surviving c-b row takes that time too: the ask was seen
  // again, if on another thread.
  EXPECT_EQ(testing::text(db(), "SELECT last_seen_at FROM obligations WHERE chain_id = 'c-b'"),
            "2026-03-01T09:05:00.000Z");
  // Written again, a is already closed.
  EXPECT_EQ(write("c-a", {claim("m-a")}), Result<Written>(Written{.unchanged = 1}));

  // The other way round: b written after a survives and closes a.
  testing::exec(db(), "DELETE FROM obligations; DELETE FROM obligation_decisions");
  ASSERT_EQ(write("c-a", {claim("m-a")}), Result<Written>(Written{.decided = 1}));
  // Two counts this time: decided is b's own first decision, closed_others the closing of a, which
  // the earlier write had left open.
  EXPECT_EQ(write("c-b", {claim("m-b")}), Result<Written>(Written{.decided = 1, .closed_others = 1}));
  // Closing adds a decision and leaves the old one in place. The housekeeping flag tells the
  // closing from the ordinary open decision.
  EXPECT_EQ(testing::text(db(), "SELECT group_concat(verdict || '/' || housekeeping, ' ') FROM obligation_decisions "
                                "WHERE obligation_id = '" + id("c-a") + "'"),
            "open/0 not_owed/1");
}

TEST_F(WriteTest, AFailureKeepsTheClaimsBeforeItAndNothingOfItsOwn) {
  Claim second = claim("m-a");
  second.action = "Book the venue";
  // A TEMP trigger exists only on the connection that creates it, so it has to be made on the
  // store's own. It runs after the insert and counts the new row too: the first decision sees 1
  // and passes, the second sees 2 and aborts.
  testing::with_conn(store(), [](Conn& conn) {
    auto s = conn.exec(
        "CREATE TEMP TRIGGER refuse AFTER INSERT ON obligation_decisions "
        "WHEN (SELECT count(*) FROM obligation_decisions) > 1 BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    ASSERT_TRUE(s) << s.error();
  });
  EXPECT_EQ(write("c-a", {claim("m-a"), second}), Result<Written>(fail("disk full")));
  // The call as a whole reports the error, yet the first claim's row and decision remain. The
  // second claim's row is gone along with its refused decision, so an obligation is not left
  // without one.
  EXPECT_EQ(table("obligations", "action_text"), "Send the signed Q3 contract");
  EXPECT_EQ(testing::integer(db(), "SELECT count(*) FROM obligation_decisions"), 1);
}

}  // namespace
}  // namespace ovel::store
