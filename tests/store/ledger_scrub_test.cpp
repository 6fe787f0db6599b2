// The one-time-code scrub: which stored texts of an account are rewritten,
// that nothing else of a row moves, and that a second run has nothing left.
#include "store/ledger/scrub.h"

#include <gtest/gtest.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::Obligation;

// Seeds two accounts with texts that do and do not hold a code or password, scrubs one account and
// reads the stored columns back. The texts lie in three tables, which the scrub takes in turn:
// obligations, then decision notes, then extractions. That order matters to the failure test,
// which blocks the middle table and expects the first to be rewritten and the last untouched. The
// other account repeats the same kinds of text to show that the scrub stays within its own.
class ScrubTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    testing::insert(db(), Obligation{.id = "o-code", .chain_id = "c1", .action = "Confirm the sign-in",
                                     .quote = "Your verification code 482913 expires in ten minutes."});
    // Holds a four-digit number that is only a year, so it must come through unchanged.
    testing::insert(db(), Obligation{.id = "o-year", .chain_id = "c1", .action = "Renew the licence for 2026",
                                     .quote = "The licence runs out at the end of 2026."});
    testing::insert(db(), Obligation{.id = "o-pwd", .chain_id = "c1", .action = "Log in with PWD=s3cr3t!",
                                     .quote = "Log in and change it."});
    testing::insert(db(), Obligation{.id = "o-other", .account = "other", .chain_id = "c2",
                                     .action = "Confirm", .quote = "Your verification code 551234"});
    testing::decide(db(), "o-code", "open", "ovel", testing::minute(1), "saw code 482913 in the mail");
    // Has no note, so the scrub also meets a null, which has to stay null.
    testing::decide(db(), "o-code", "done", "person", testing::minute(2));
    testing::decide(db(), "o-other", "open", "ovel", testing::minute(1), "saw code 551234 in the mail");
    // Two of the rows have a null in one text column, so each column is rewritten independently of
    // the other.
    testing::exec(db(),
                  "INSERT INTO extractions (account, chain_id, action_text, evidence_quote, accepted, guard, model, at) "
                  "VALUES ('acct', 'c1', NULL, 'password: hunter2', 0, 'secret', 'm', 'x'), "
                  "('acct', 'c1', 'Use code 7788 at the desk', NULL, 0, 'secret', 'm', 'x'), "
                  "('other', 'c2', 'Use code 7788 at the desk', 'password: hunter2', 0, 'secret', 'm', 'x')");
  }
};

TEST_F(ScrubTest, RewritesEveryTextThatHoldsACodeAndNothingElse) {
  // Taken before the scrub, as the comparison below needs the untouched rows.
  const std::string decisions_before = table("obligation_decisions", "obligation_id, verdict, source, at", "rowid");
  // The five are the quote of o-code, the action of o-pwd, one decision note and two extractions.
  EXPECT_EQ(scrub_one_time_codes(store(), testing::account()), Result<std::uint64_t>(5));

  EXPECT_EQ(table("obligations", "id, action_text, evidence_quote", "id"),
            "o-code|Confirm the sign-in|Your verification code [code removed] expires in ten minutes. / "
            "o-other|Confirm|Your verification code 551234 / "
            "o-pwd|Log in with PWD=[code removed]|Log in and change it. / "
            "o-year|Renew the licence for 2026|The licence runs out at the end of 2026.");
  EXPECT_EQ(table("obligation_decisions", "obligation_id, note", "rowid"),
            "o-code|saw code [code removed] in the mail / o-code|- / o-other|saw code 551234 in the mail");
  EXPECT_EQ(table("obligation_decisions", "obligation_id, verdict, source, at", "rowid"), decisions_before)
      << "no verdict, source or time moves, so no standing changes";
  EXPECT_EQ(table("extractions", "account, action_text, evidence_quote", "rowid"),
            "acct|-|password: [code removed] / acct|Use code [code removed] at the desk|- / "
            "other|Use code 7788 at the desk|password: hunter2");

  EXPECT_EQ(scrub_one_time_codes(store(), testing::account()), Result<std::uint64_t>(0))
      << "a rewritten text still matches the selection, but holds nothing to redact";
}

TEST_F(ScrubTest, AFailedUpdateEndsTheScrubAndKeepsWhatItRewrote) {
  // Made through the store, since a temporary trigger is seen only by the connection that creates
  // it.
  testing::exec(store(),
                "CREATE TEMP TRIGGER no_notes BEFORE UPDATE OF note ON obligation_decisions "
                "BEGIN SELECT RAISE(ABORT, 'notes are frozen'); END");
  EXPECT_EQ(scrub_one_time_codes(store(), testing::account()), Result<std::uint64_t>(std::unexpected(std::string("notes are frozen"))));
  // The first table's rewrite is kept: the scrub is not one transaction that a later failure
  // undoes.
  EXPECT_EQ(testing::text(db(), "SELECT evidence_quote FROM obligations WHERE id = 'o-code'"),
            "Your verification code [code removed] expires in ten minutes.");
  // One of the two belongs to the other account and would remain anyway; a scrub that went on
  // would leave a count of 1.
  EXPECT_EQ(testing::text(db(), "SELECT count(*) FROM extractions WHERE evidence_quote LIKE '%hunter2%'"), "2")
      << "the targets after the failed one are not reached";
}

}  // namespace
}  // namespace ovel::store
