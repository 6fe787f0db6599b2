// Where a task came from: the ledger's record first, then the message its
// history names, the manual mark, and the messages its title points to.
#include "filing_run/origin.h"

#include <gtest/gtest.h>

#include "filing_fixture.h"

namespace ovel::origin {
namespace {

// Asks for the origin of tasks that need not exist on any list: `of` gets the id, title, creation
// time, source and named message as plain arguments and looks the rest up in the store. The tests
// first put asks, filings or mail in through the fixture, then read the answer as JSON through
// `of_json`, which turns a failure into text beginning with "error: ". The last test needs no
// store and covers the two text helpers, for the message named in a history and the search query
// made from a title.
class OriginTest : public filing::testing::FilingTest {
 protected:
  std::string of_json(std::string_view task, std::string_view title, std::string_view created,
                      std::optional<std::string> source = std::nullopt,
                      std::optional<std::string> named = std::nullopt) {
    auto o = of(store(), task, title, created, source, named);
    if (!o) return "error: " + o.error();
    return text::dump_json(to_json(*o));
  }
  void mail(std::string id, std::string subject, std::string received) {
    testkit::put_mail(store(), testkit::StoredMail{.id = std::move(id),
                                                   .chain_id = "c-report",
                                                   .subject = std::move(subject),
                                                   .snippet = "the numbers",
                                                   .received_at = std::move(received)});
  }
};

TEST_F(OriginTest, TheRecordComesFirstThenTheNamedMessageThenTheManualMark) {
  ask("o1");
  filed("t-ovel", "o1", "ovel", "v");
  ask("o2");
  // The obligation is promoted but has no row in task_filings, and that is what makes the origin
  // "person" below.
  exec("UPDATE obligations SET promoted_task_id = 't-person', promoted_at = ?1 WHERE id = 'o2'",
      ago(std::chrono::hours(1)));
  // The history names m-o2 here, but the ledger has a record for this task and wins.
  EXPECT_EQ(of_json("t-ovel", "Send", "2026-03-01T09:00:00.000Z", std::nullopt, "m-o2"),
            R"({"basis":"recorded","obligation_id":"o1","by":"ovel"})");
  EXPECT_EQ(of_json("t-person", "Send", "2026-03-01T09:00:00.000Z"),
            R"({"basis":"recorded","obligation_id":"o2","by":"person"})");

  const std::string promoted = of_json("t-x", "Send", "x", "manual", "m-o2");
  EXPECT_TRUE(promoted.starts_with(R"({"basis":"promoted","message":{)")) << promoted;
  EXPECT_NE(promoted.find(R"("id":"m-o2")"), std::string::npos) << promoted;
  // A named message that is not in the store falls through to the manual mark. The mark must match
  // exactly: "Manual" is not it, and as "x" is no creation time, no messages can be searched for
  // either.
  EXPECT_EQ(of_json("t-x", "Send the Q3 report to finance", "x", "manual", "forgotten"), R"({"basis":"manual"})");
  EXPECT_EQ(of_json("t-x", "Send the Q3 report to finance", "x", "Manual"), R"({"basis":"unknown"})");

  // With the ledger's table gone the lookup must end in an error, not in "unknown", which would
  // pass a broken store off as a plain answer.
  testkit::writer_exec(store(), "ALTER TABLE task_filings RENAME TO gone");
  EXPECT_TRUE(of_json("t-x", "Send", "x").starts_with("error: ")) << of_json("t-x", "Send", "x");
}

TEST_F(OriginTest, PossibleMessagesFromTheFortnightBeforeTheTask) {
  const std::string created = "2026-03-15T09:00:00.000Z";
  mail("r1", "Q3 report for finance", "2026-03-14T09:00:00.000Z");
  mail("r2", "finance: the report", "2026-03-10T09:00:00.000Z");
  mail("r3", "Report to finance again", "2026-03-01T09:00:00.000Z");   // exactly 14 days before
  mail("r4", "report finance, once more", "2026-03-02T09:00:00.000Z");
  mail("old", "Q3 report for finance", "2026-02-28T09:00:00.000Z");  // 15 days before
  mail("after", "Q3 report for finance", "2026-03-15T09:00:00.001Z");
  mail("other", "Finance lunch", "2026-03-14T09:00:00.000Z");

  auto o = of(store(), "t-x", "Send the Q3 report to finance", created, std::nullopt, std::nullopt);
  ASSERT_TRUE(o) << o.error();
  const auto* possible = std::get_if<basis::Possible>(&*o);
  ASSERT_NE(possible, nullptr) << text::dump_json(to_json(*o));
  // Three candidates come back from the four report messages r1 to r4. The loop then rules out the
  // rest: "old" is a day too early, "after" arrives a millisecond after the task, and "other" has
  // finance but not report.
  ASSERT_EQ(possible->candidates.size(), 3u);
  for (const Candidate& c : possible->candidates) {
    EXPECT_NE(c.id, "old");
    EXPECT_NE(c.id, "after");
    EXPECT_NE(c.id, "other");
  }
  const text::Json first = text::Json(possible->candidates[0]);
  EXPECT_EQ(first.size(), 6u);
  for (const char* key : {"id", "chainId", "subject", "fromEmail", "fromName", "receivedAt"})
    EXPECT_TRUE(first.contains(key)) << key;
  // The mail was stored without a sender's name; the key is still present, with null, so that
  // readers find the same six keys.
  EXPECT_TRUE(first["fromName"].is_null());

  // Three ways to "unknown": a title that gives no query, a creation time that cannot be read and
  // so sets no fortnight, and a query that no stored message answers.
  EXPECT_EQ(of_json("t-x", "Call the bank", created), R"({"basis":"unknown"})");
  EXPECT_EQ(of_json("t-x", "Send the Q3 report to finance", "not a time"), R"({"basis":"unknown"})");
  EXPECT_EQ(of_json("t-x", "Plan the sailing regatta", created), R"({"basis":"unknown"})");
}

TEST(Origin, NamedEmailAndTitleQuery) {
  // A blank value is passed over for the next key, and the one found is trimmed. A number is no
  // id, and only an object with one of the known keys counts: an array, bare text or a plain "id"
  // gives nothing.
  EXPECT_EQ(named_email(R"({"emailId":"   ","message_id":" m-7 "})"), "m-7");
  EXPECT_EQ(named_email(R"({"email_id":7,"evidence_message_id":"m-9"})"), "m-9");
  EXPECT_EQ(named_email(R"(["m-1"])"), std::nullopt);
  EXPECT_EQ(named_email("m-1"), std::nullopt);
  EXPECT_EQ(named_email(R"({"id":"m-1"})"), std::nullopt);

  EXPECT_EQ(title_query("Send the Q3 report to finance"), R"("finance" AND "report")");
  EXPECT_EQ(title_query("Call the bank"), std::nullopt);
  // Longer words come first: minutes with seven letters, then three of six, then board. Five is
  // all that is kept here, so memo and plan drop out.
  EXPECT_EQ(title_query("Draft budget memo, board minutes, hiring plan, travel: Draft"),
            R"("minutes" AND "budget" AND "hiring" AND "travel" AND "board")");
}

}  // namespace
}  // namespace ovel::origin
