// Claim merging: one claim per sentence, open claims over closed ones, and
// duplicates of each other or of what the ledger holds; content words and
// the sameness of two actions.
#include "obligations/merge.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ovel::obligations {
namespace {

// Any record with these three fields is a claim to the merge rules.
enum class Status : std::uint8_t { open, done, not_owed };

struct TestClaim {
  std::string action;
  std::string quote;
  Status status = Status::open;
  int tag = 0;  // which claim came in, to follow it through
};

std::vector<int> tags(const std::vector<TestClaim>& claims) {
  std::vector<int> out;
  for (const TestClaim& c : claims) out.push_back(c.tag);
  return out;
}

using Tags = std::vector<int>;

TEST(OneClaimPerSentence, TheLongerActionTakesTheFirstOnesPlace) {
  const Split<TestClaim> out = one_claim_per_sentence(std::vector<TestClaim>{
      {"Review contract", "Please review the signed contract with legal.", Status::open, 1},
      {"Book travel", "Book the travel.", Status::open, 2},
      {"Review the signed contract with legal", "please  review the SIGNED contract with legal.", Status::open, 3},
      // Equal length: the first seen stays.
      {"Book hotels", "book the travel.", Status::open, 4},
      // The same words with another full stop are another sentence.
      {"Review it", "Please review the signed contract with legal", Status::open, 5},
  });
  EXPECT_EQ(tags(out.kept), (Tags{3, 2, 5}));
  EXPECT_EQ(tags(out.set_aside), (Tags{1, 4}));
}

TEST(OneClaimPerSentence, CountsCharactersNotBytes) {
  // "Review it!" is 10 characters in 10 bytes, "Ελέγξτε το" 10 in 19: equal
  // length, so the first stays.
  const Split<TestClaim> out = one_claim_per_sentence(std::vector<TestClaim>{
      {"Review it!", "the quote", Status::open, 1},
      {"Ελέγξτε το", "The quote", Status::open, 2},
  });
  EXPECT_EQ(tags(out.kept), (Tags{1}));
  EXPECT_EQ(tags(out.set_aside), (Tags{2}));
}

TEST(PartitionOpensWin, OpenWinsAndRestatedClaimsReopenAfterTheOpenOnes) {
  const Split<TestClaim> out = partition_opens_win(
      "chain-1", std::vector<TestClaim>{
                     {"Send the deck!", "Deck is sent", Status::done, 1},
                     {"send  the deck", "Can you send the deck?", Status::open, 2},
                     {"Sign the NDA", "  sign the nda.", Status::done, 3},  // only restates its action
                     {"Pay the invoice", "Paid yesterday", Status::not_owed, 4},
                     {"Book travel", "Please book travel", Status::open, 5},
                     {"Call Dana", "CALL  Dana!?", Status::not_owed, 6},
                 });
  // 1 is dropped: the same fingerprint as the open 2.
  EXPECT_EQ(tags(out.kept), (Tags{2, 5, 3, 6}));
  EXPECT_EQ(tags(out.set_aside), (Tags{4}));
  for (const TestClaim& c : out.kept) EXPECT_EQ(c.status, Status::open) << c.action;
  EXPECT_EQ(out.set_aside.front().status, Status::not_owed);
}

TEST(RestatesItsOwnClaim, OnlySpacingCaseAndTrailingPunctuation) {
  EXPECT_TRUE(restates_its_own_claim(TestClaim{"Sign the NDA", " sign  the NDA?!", Status::done}));
  EXPECT_TRUE(restates_its_own_claim(TestClaim{"ΣΤΕΙΛΕ ΤΟ ΈΓΓΡΑΦΟ", "στειλε το έγγραφο.", Status::done}));
  EXPECT_FALSE(restates_its_own_claim(TestClaim{"Sign the NDA", "Sign the NDA today", Status::done}));
  EXPECT_FALSE(restates_its_own_claim(TestClaim{"Sign the NDA", "(Sign the NDA)", Status::done}));
}

TEST(CollapseDuplicates, AgainstTheLedgerAndEarlierClaims) {
  const std::vector<std::string> existing = {"Send the invoice", "Book travel to Berlin"};
  const Split<TestClaim> out = collapse_duplicates(
      std::vector<TestClaim>{
          {"Send invoice", "q", Status::open, 1},                          // the ledger holds it
          {"Review the contract with legal", "q", Status::open, 2},
          {"Book travel to Berlin for the summit", "q", Status::open, 3},  // 0.75 with the ledger's
          {"review contract with legal", "q", Status::open, 4},            // the same as 2
          {"Review the contract with legal", "q", Status::open, 5},
          {"Please do it", "q", Status::open, 6},                          // no content words
          {"Please do it", "q", Status::open, 7},
      },
      existing);
  EXPECT_EQ(tags(out.kept), (Tags{2, 6, 7}));
  EXPECT_EQ(tags(out.set_aside), (Tags{1, 3, 4, 5}));
}

TEST(ContentWords, StopWordsShortPiecesAndStems) {
  EXPECT_EQ(content_words("Please send the updated invoices to your accountant regarding Q3"),
            (ContentWords{"send", "updat", "invoic", "accountant"}));
  // Stems by byte length: "sing" and "going" are too short to lose "ing",
  // "bus" too short to lose "s".
  EXPECT_EQ(content_words("sing going boxes bus buses booking"),
            (ContentWords{"sing", "going", "box", "bus", "bus", "book"}));
  // Bytes, not characters: "été" is 5 bytes and stays; "ça" is 3 bytes and stays.
  EXPECT_EQ(content_words("été ça au"), (ContentWords{"été", "ça"}));
  EXPECT_TRUE(content_words("to the and of it so up").empty());
}

TEST(SameObligation, EqualSetsShareOrSubset) {
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"Send invoice", "Send the invoice", true},
      {"Book travel to Berlin for the summit", "Book travel to Berlin", true},          // 3 of 4
      {"Send the invoice to the Berlin office team", "Send invoice", false},            // 2 of 5
      {"Book travel, hotel and flight to Berlin for the summit", "Book travel to Berlin", true},  // subset of 3
      {"Review the 2025 deck", "Review the 2026 deck", false},                           // 2 of 4
      {"Review the Q3 deck", "Review the Q4 deck", true},                                // "q3" is too short
      {"Sending invoices", "send invoices", true},                                      // stems agree
      {"to the and", "to the and", false},                                              // no content words
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_obligation(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_obligation(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace ovel::obligations
