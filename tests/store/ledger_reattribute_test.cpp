// Re-attribution of questions and promises, and a chain's open actions.
#include "store/ledger/reattribute.h"

#include <gtest/gtest.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

// Tests the two passes that hand an obligation to another debtor, and the list of a chain's open
// actions. Each obligation is stored together with the message it rests on, because a pass weighs
// the debtor against that message's sender, recipients and wording. A test then compares the
// number of rows moved with the debtors read back from the table. Rulings by a person are stored
// before the pass runs, as they hold a row in place. Both passes are repeated to show that their
// own result gives them nothing more to move.
const noise::Owner kOwner{"me@founder.example", "alias@me.io"};

class ReattributeTest : public testing::LedgerTest {
 protected:
  // An obligation on the evidence of one message.
  void row(std::string_view id, std::string_view from, std::string_view quote, std::string_view action,
           std::string_view owed_by, std::string_view ball, std::optional<std::string> to = "me@founder.example",
           std::optional<std::string> cc = std::nullopt) {
    // The message id is derived from the obligation's, so no two rows share their evidence.
    const std::string message = std::string("m-") + std::string(id);
    testing::insert(db(), testing::MessageRow{.id = message, .from_email = std::string(from), .to_emails = to,
                                              .cc_emails = cc});
    testing::insert(db(), testing::Obligation{.id = std::string(id),
                                              .chain_id = "c1",
                                              .action = std::string(action),
                                              .evidence_message_id = message,
                                              .quote = std::string(quote),
                                              .owed_by = std::string(owed_by),
                                              .ball = std::string(ball)});
  }
  // Sorted by id, so the expected text does not depend on insertion order.
  std::string debtors() { return table("obligations", "id, owed_by, ball_in_court", "id"); }
};

constexpr std::string_view kAsk = "Could you send me the signed copy?";
constexpr std::string_view kAskAction = "Send the signed copy";

TEST_F(ReattributeTest, QuestionsToTheReaderMoveToTheFounder) {
  // Owed by its own sender, by a stranger, by a person in Cc, with no recipients listed, sent by the founder,
  // and one a person ruled on.
  row("q1", "dana@client.example", kAsk, kAskAction, "dana@client.example", "them");
  // Eve is in neither To nor Cc, so the question cannot have been put to her and it moves to the
  // founder.
  row("q2", "dana@client.example", kAsk, kAskAction, "eve@elsewhere.example", "them");
  row("q3", "dana@client.example", kAsk, kAskAction, "cy@client.example", "them", "me@founder.example",
      "Cy <cy@client.example>");
  // The same stranger as in q2, but with no recipients on record the debtor is left alone.
  row("q4", "dana@client.example", kAsk, kAskAction, "eve@elsewhere.example", "them", std::nullopt);
  // The leading space and the capitals must not hide that the founder is the sender; the question
  // stays with Dana, whom it was sent to.
  row("q5", " ME@founder.example", kAsk, kAskAction, "dana@client.example", "them", "dana@client.example");
  row("q6", "dana@client.example", kAsk, kAskAction, "dana@client.example", "them");
  // The ruling is only "open", yet it is enough to keep the debtor; q6 is otherwise the same as
  // q1, which moves.
  testing::decide(db(), "q6", "open", "person", testing::minute(1));

  // The two are q1 and q2.
  EXPECT_EQ(reattribute_questions(store(), kOwner), Result<std::int64_t>(2));
  EXPECT_EQ(debtors(),
            "q1|me@founder.example|me / q2|me@founder.example|me / q3|cy@client.example|them / "
            "q4|eve@elsewhere.example|them / q5|dana@client.example|them / q6|dana@client.example|them");
  EXPECT_EQ(reattribute_questions(store(), kOwner), Result<std::int64_t>(0));
  // An empty owner is answered with zero, not with an error.
  EXPECT_EQ(reattribute_questions(store(), noise::Owner{}), Result<std::int64_t>(0));
}

TEST_F(ReattributeTest, PromisesMoveToTheirSpeaker) {
  constexpr std::string_view kPromise = "I'll send the figures tomorrow";
  constexpr std::string_view kPromiseAction = "Send the figures";
  row("p1", "me@founder.example", kPromise, kPromiseAction, "dana@client.example", "them");
  // The new debtor is stored with the outer spaces trimmed but its capitals kept, and the ball
  // goes to "them".
  row("p2", "  Dana@Client.example ", kPromise, kPromiseAction, "me@founder.example", "me");
  // Worded like p2, but a no-reply address is not made a debtor, so the row stays as it is.
  row("p3", "no-reply@billing.example", kPromise, kPromiseAction, "me@founder.example", "me");
  row("p4", "dana@client.example", kPromise, kPromiseAction, "me@founder.example", "me");
  testing::decide(db(), "p4", "open", "person", testing::minute(1));
  // A request, not a promise: its sender has taken nothing on, so the founder still owes it.
  row("p5", "dana@client.example", "Please send the figures", kPromiseAction, "me@founder.example", "me");

  EXPECT_EQ(reattribute_promises(store(), kOwner), Result<std::int64_t>(2));
  EXPECT_EQ(debtors(),
            "p1|me@founder.example|me / p2|Dana@Client.example|them / p3|me@founder.example|me / "
            "p4|me@founder.example|me / p5|me@founder.example|me");
  EXPECT_EQ(reattribute_promises(store(), kOwner), Result<std::int64_t>(0));
  EXPECT_EQ(reattribute_promises(store(), noise::Owner{}), Result<std::int64_t>(0));
}

TEST_F(ReattributeTest, AFailedUpdateAnswersSQLitesTextAndChangesNothing) {
  row("q1", "dana@client.example", kAsk, kAskAction, "dana@client.example", "them");
  // A temporary trigger exists only on the connection that creates it, so it has to be made on the
  // store's own for the pass to run into it.
  testing::with_conn(store(), [](Conn& conn) {
    auto s = conn.exec(
        "CREATE TEMP TRIGGER meddle BEFORE UPDATE OF owed_by ON obligations BEGIN "
        "SELECT RAISE(ABORT, 'database is locked'); END");
    ASSERT_TRUE(s) << s.error();
  });
  EXPECT_EQ(reattribute_questions(store(), kOwner), Result<std::int64_t>(fail("database is locked")));
  EXPECT_EQ(debtors(), "q1|dana@client.example|them");
}

TEST_F(ReattributeTest, OpenActionsLeaveOutSettledObligations) {
  row("o1", "dana@client.example", kAsk, "Send the signed copy", "me@founder.example", "me");
  row("o2", "dana@client.example", kAsk, "Book the venue", "me@founder.example", "me");
  row("o3", "dana@client.example", kAsk, "Pay the invoice", "me@founder.example", "me");
  // An open ruling does not settle an obligation: o1 stays listed beside o3, which has no ruling,
  // and only o2 drops out.
  testing::decide(db(), "o1", "open", "ovel", testing::minute(1));
  testing::decide(db(), "o2", "done", "ovel", testing::minute(1));
  auto open = open_actions_on_chain(store(), text::ChainId("c1"));
  ASSERT_TRUE(open) << open.error();
  // Sorted first because this test makes no demand on the order of the actions.
  std::ranges::sort(*open);
  EXPECT_EQ(*open, (std::vector<std::string>{"Pay the invoice", "Send the signed copy"}));
  // An unknown chain gives an empty list, not an error.
  EXPECT_EQ(open_actions_on_chain(store(), text::ChainId("nope"))->size(), 0u);
}

}  // namespace
}  // namespace ovel::store
