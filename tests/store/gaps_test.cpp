// Open questions: filed once, closed for good, counted and listed; and the
// scan of the mail that proposes whom to ask about, over one fixture.
#include "store/assistant/gaps.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "noise/classify.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::insert;
using testing::integer;
using testing::MessageRow;
using testing::text;

using Opt = std::optional<std::string>;

const AccountId kAcct("acct");

// Runs on a pinned clock that moves when a test or file() advances it, so the stamps can be
// written out in full. The first gap of a test is stamped 09:15:02.123Z and the next one filed
// through file() 09:15:03.123Z.
class GapStore : public testing::IndexTest {
 protected:
  // Files a question and returns its id, moving the clock one second afterwards so that the next
  // gap gets a later stamp. It throws on failure because the ASSERT macros need a function that
  // returns void.
  std::string file(std::optional<std::string_view> subject, std::string_view question,
                   const AccountId& account = kAcct) {
    auto id = put_gap(store(), account, subject, question);
    if (!id) throw std::runtime_error(id.error());
    clock_.advance(std::chrono::seconds(1));
    return *id;
  }
  bool is_open(std::string_view id) { return gap_open(store(), id).value(); }
  std::int64_t count() { return gap_count(store(), kAcct).value(); }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T09:15:02.123Z")};
  // Built from clock_, so it has to be declared after it; it is also destroyed first, which ends
  // the pin while the clock still exists.
  rt::ScopedClock pin_{clock_};
};

TEST_F(GapStore, AQuestionIsFiledOnceAndNeverReopened) {
  const std::string id = file("bea@x.test", "Who is Bea?");
  EXPECT_EQ(file("bea@x.test", "Who is Bea?"), id);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM gaps"), 1);
  EXPECT_NE(file("bea@x.test", "Who is Bea?", AccountId("other")), id) << "the identity includes the account";

  // Answering must not free the identity: filing the same account, subject and question again
  // gives back the closed gap's id instead of opening a second one.
  ASSERT_TRUE(answer_gap(store(), id));
  EXPECT_EQ(file("bea@x.test", "Who is Bea?"), id) << "filed again after an answer";
  EXPECT_FALSE(is_open(id)) << "and still answered";

  const std::string first = file(std::nullopt, "What is the fund called?");
  // The second call does add a row, as the count of 2 below shows, yet returns the id of the
  // first. With no subject, it is the lookup after the insert that keeps the id stable, not the
  // unique index.
  EXPECT_EQ(file(std::nullopt, "What is the fund called?"), first) << "the read-back finds the first";
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM gaps WHERE subject IS NULL"), 2)
      << "no subject: the unique index holds NULLs distinct";
  // group_concat skips NULLs and gives NULL when nothing is left, so this one value shows that
  // none of the four rows has attempts.
  EXPECT_EQ(text(db(), "SELECT group_concat(attempts) FROM gaps"), "<null>");
}

TEST_F(GapStore, AnsweringOrDismissingClosesTheGap) {
  const std::string asked = file("cal@x.test", "Who is Cal?");
  EXPECT_TRUE(is_open(asked));
  // An id that was not filed reads as closed rather than as an error, since value() would throw on
  // an error.
  EXPECT_FALSE(is_open("unknown"));
  EXPECT_EQ(count(), 1);

  ASSERT_TRUE(dismiss_gap(store(), asked));
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(open_gaps(store(), kAcct).value().empty());
  EXPECT_FALSE(is_open(asked));

  // The minute separates the two stamps: the dismissal happened at 09:15:03.123Z and the answer
  // comes at 09:16:03.123Z. Had the second dismissal stamped the row again, dismissed_at would
  // show the later time.
  clock_.advance(std::chrono::minutes(1));
  ASSERT_TRUE(answer_gap(store(), asked));
  ASSERT_TRUE(dismiss_gap(store(), asked));
  EXPECT_EQ(text(db(), "SELECT dismissed_at || ' ' || answered_at || ' ' || updated_at FROM gaps"),
            "2026-03-01T09:15:03.123Z 2026-03-01T09:16:03.123Z 2026-03-01T09:16:03.123Z")
      << "answering a dismissed gap stamps it too; a second dismissal changes nothing";

  const std::string other = file("dee@x.test", "Who is Dee?");
  EXPECT_EQ(count(), 1);
  ASSERT_TRUE(answer_gap(store(), other));
  EXPECT_EQ(count(), 0);
  // Closing an unknown id succeeds without doing anything, so a caller cannot tell from the result
  // whether a gap was there.
  EXPECT_TRUE(answer_gap(store(), "unknown"));
  EXPECT_TRUE(dismiss_gap(store(), "unknown"));
}

TEST_F(GapStore, OpenGapsAreListedNewestFirstWithAttemptsAsStored) {
  const std::string older = file("bea@x.test", "Who is Bea?");
  // Calls put_gap directly because file() would advance the clock. This gap and the next therefore
  // share 09:15:03.123Z, and their order has to come from something other than the stamp.
  const std::string newer = put_gap(store(), kAcct, std::nullopt, "What is the fund called?").value();
  const std::string same_ms = file("cal@x.test", "Who is Cal?");
  const std::string closed = file("dee@x.test", "Who is Dee?");
  // This answered gap and the one filed next under another account must both be missing from the
  // list.
  ASSERT_TRUE(answer_gap(store(), closed));
  file("eve@x.test", "Who is Eve?", AccountId("other"));
  // The attempts are written with plain SQL. They come out below as a JSON string with escaped
  // quotes, not as a nested array: the column's text is passed on as it is stored.
  testing::run(db(), "UPDATE gaps SET attempts = ?1 WHERE id = ?2", R"([{"at":"t","kind":"search","note":"n"}])",
               older);

  auto open = open_gaps(store(), kAcct);
  ASSERT_TRUE(open) << open.error();
  std::vector<std::string> ids;
  for (const Gap& g : *open) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{same_ms, newer, older})) << "of one millisecond, the later filed first";
  EXPECT_EQ(text::dump_json(text::Json(*open)),
            R"([{"id":")" + same_ms +
                R"(","subject":"cal@x.test","question":"Who is Cal?","attempts":null,)"
                R"("createdAt":"2026-03-01T09:15:03.123Z","updatedAt":"2026-03-01T09:15:03.123Z"},)"
                R"({"id":")" + newer +
                R"(","subject":null,"question":"What is the fund called?","attempts":null,)"
                R"("createdAt":"2026-03-01T09:15:03.123Z","updatedAt":"2026-03-01T09:15:03.123Z"},)"
                R"({"id":")" + older +
                R"(","subject":"bea@x.test","question":"Who is Bea?",)"
                R"("attempts":"[{\"at\":\"t\",\"kind\":\"search\",\"note\":\"n\"}]",)"
                R"("createdAt":"2026-03-01T09:15:02.123Z","updatedAt":"2026-03-01T09:15:02.123Z"}])");
}

TEST_F(GapStore, CandidatesAreThePeopleWhoWroteCountedByConversation) {
  int n = 0;
  // Takes the row by value so that it can number it m1, m2 and so on. fill() sets the subject only
  // where the row left it unset, so the shop and pal rows further down keep their own.
  auto mail = [&](MessageRow row) {
    row.id = "m" + std::to_string(++n);
    row.subject.fill("Catching up");
    insert(db(), row);
  };
  // Five conversations, the first without a sender name. The expected "Five" shows that a missing
  // name in one message does not hide the name found in the others.
  for (int c = 1; c <= 5; ++c)
    mail({.chain_id = "c" + std::to_string(c), .from_email = "five@x.test",
          .from_name = c == 1 ? Opt() : Opt("Five")});
  // The sixth message from this sender falls into c1, which already counts, so the expected number
  // stays 5.
  mail({.chain_id = "c1", .from_email = "five@x.test", .from_name = std::nullopt});  // a second in one chain
  for (int c = 1; c <= 3; ++c) {
    mail({.chain_id = "b" + std::to_string(c), .from_email = "B@x.test", .from_name = "Bo"});
    mail({.chain_id = "a" + std::to_string(c), .from_email = "a@x.test", .from_name = "Al"});
  }
  for (int c = 6; c <= 9; ++c)
    mail({.account = "acct2", .chain_id = "c" + std::to_string(c), .from_email = "a@x.test"});
  mail({.chain_id = "c1", .from_email = " Me@X.test ", .from_name = "Me"});
  for (const char* direction : {"outbound", "draft", "out"})
    mail({.chain_id = "c1", .from_email = "dir@x.test", .direction = direction});
  // Without a chain the thread stands for the conversation: two messages in th1 and one in th2
  // make 2, not 3.
  mail({.thread_id = "th1", .chain_id = std::nullopt, .from_email = "thread@x.test"});
  mail({.thread_id = "th1", .chain_id = std::nullopt, .from_email = "thread@x.test"});
  mail({.thread_id = "th2", .chain_id = std::nullopt, .from_email = "thread@x.test"});
  // Addresses that differ only in case remain two candidates, unlike the comparison with the
  // owner, which ignores case.
  mail({.chain_id = "c1", .from_email = "Ann@x.test", .from_name = "Ann"});
  mail({.chain_id = "c1", .from_email = "ann@x.test", .from_name = "ann"});
  mail({.chain_id = "c2", .from_email = "noname@x.test"});
  // The stored noise class of this row and the next says the opposite of what classify() makes of
  // their text. The shop is expected to be dropped and pal kept, so the scan has to go by the
  // classifier and not by the column.
  const MessageRow shop{.chain_id = "c3", .subject = "Your order has shipped", .from_email = "no-reply@shop.test",
                        .from_name = "Shop", .noise_class = "human"};
  const MessageRow pal{.chain_id = "c4", .subject = "Lunch on Friday?", .from_email = "pal@x.test",
                       .from_name = "Pal", .snippet = "Are you free?", .noise_class = "marketing"};
  // Both checks guard the fixture: if the classifier changed its mind about these two messages,
  // the expected list would no longer prove which source the scan uses.
  ASSERT_NE(noise::classify({.from = "no-reply@shop.test", .subject = "Your order has shipped"}), noise::Class::Human);
  ASSERT_EQ(noise::classify({.from = "pal@x.test", .subject = "Lunch on Friday?", .text = "Are you free?"}),
            noise::Class::Human);
  mail(shop);
  mail(pal);

  auto found = gap_candidates(store(), kAcct, noise::Owner{"me@x.test"});
  ASSERT_TRUE(found) << found.error();
  using gaps::Candidate;
  // Ordered by the number of conversations, highest first, and within one number by address.
  EXPECT_EQ(*found, (std::vector<Candidate>{
                        {"five@x.test", "Five", 5},
                        {"B@x.test", "Bo", 3},
                        {"a@x.test", "Al", 3},
                        {"thread@x.test", std::nullopt, 2},
                        {"Ann@x.test", "Ann", 1},
                        {"ann@x.test", "ann", 1},
                        {"noname@x.test", std::nullopt, 1},
                        {"pal@x.test", "Pal", 1},
                    }));
  EXPECT_TRUE(gap_candidates(store(), AccountId("nobody"), noise::Owner{}).value().empty());
}

}  // namespace
}  // namespace ovel::store
