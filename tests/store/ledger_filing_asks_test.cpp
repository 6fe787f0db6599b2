// The store side of filing: candidates and their flags, the kinds of an
// account's asks, the hidden set, the kinds view and the storing of choices.
#include "store/ledger/filing_asks.h"

#include <thread>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using filing::Choice;
using filing::Kind;
using testing::Obligation;

// Passed to filing_candidates as the start of the window: an ask whose evidence arrived on January
// 1 is no candidate.
constexpr std::string_view kWindow = "2026-02-15T09:00:00.000Z";  // 14 days before kLedgerNow
// The quote that ask() gives an obligation unless the test brings its own. Two asks can therefore
// share it and differ only in their action.
constexpr std::string_view kAsk = "Could you please send me the signed Q3 contract by Friday?";

class FilingAsksTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // The same address is the sender of the outgoing message in the flags test, so the two have to
    // change together.
    ASSERT_TRUE(sync_set(store(), "owner.emails", "me@founder.example"));
  }

  // An ask the founder owes from `sender`, evidence received at `received`.
  void ask(std::string_view id, std::string_view sender = "ann@partner.example",
           std::string_view received = "2026-02-28T09:00:00.000Z", Obligation o = {},
           std::string_view noise = "human", std::string_view subject = "Contract") {
    // Message and chain ids derive from the ask's id, so each ask has a conversation to itself
    // unless the caller names a chain. For "bob" they are m-bob and c-bob.
    const std::string message = fmt::format("m-{}", id);
    // The message takes its chain by the same rule that fills the obligation's below. If the two
    // rules drifted apart, an ask and its evidence would land in different conversations.
    testing::insert(db(), testing::MessageRow{.id = message,
                                              .chain_id = o.chain_id.empty() ? fmt::format("c-{}", id) : o.chain_id,
                                              .subject = std::string(subject),
                                              .from_email = std::string(sender),
                                              .received_at = std::string(received),
                                              .direction = "inbound",
                                              .noise_class = std::string(noise)});
    // The id and the evidence message are overwritten whatever the caller put in `o`; the other
    // fields are kept, apart from an empty chain and the quote replaced below.
    o.id = std::string(id);
    if (o.chain_id.empty()) o.chain_id = fmt::format("c-{}", id);
    o.evidence_message_id = message;
    // Only a quote of exactly this text is swapped for kAsk; one passed in by a test, such as
    // "Please sign the NDA.", stays.
    if (o.quote == "the quote") o.quote = std::string(kAsk);
    testing::insert(db(), o);
  }
  std::vector<filing::Candidate> candidates() {
    auto c = filing_candidates(store(), testing::account(), kWindow);
    EXPECT_TRUE(c) << c.error();
    return c ? *c : std::vector<filing::Candidate>{};
  }
  // The pointer refers into the vector passed in, so that vector must outlive it; the flags test
  // keeps its list in a local for this reason. An unknown id records a failure and gives null.
  const filing::Candidate* find(const std::vector<filing::Candidate>& all, std::string_view id) {
    for (const auto& c : all)
      if (c.id == id) return &c;
    ADD_FAILURE() << "no candidate " << id;
    return nullptr;
  }
};

TEST_F(FilingAsksTest, AnAccountWithoutCandidatesGivesTheEmptyList) {
  // Each ask misses on one count: the first arrived before the window, the second is recent but is
  // the other side's move.
  ask("old", "ann@partner.example", "2026-01-01T09:00:00.000Z");
  ask("theirs", "ann@partner.example", "2026-02-28T09:00:00.000Z", Obligation{.ball = "them"});
  EXPECT_TRUE(candidates().empty());
}

TEST_F(FilingAsksTest, CandidatesCarryTheirFlags) {
  // Undone filings, for the founder's reason and for a condition.
  ask("undone-person", "a1@x.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Review the lease terms"});
  testing::file(db(), "t-u1", "undone-person", "ovel", "2026-02-27T09:00:00.000Z");
  ask("undone-cond", "a2@x.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Pay the deposit"});
  testing::file(db(), "t-u2", "undone-cond", "ovel", "2026-02-27T09:00:00.000Z");
  // This replaces the reason on t-u2 only, so the two undone filings differ in why they were
  // undone. Both must still come out as refused.
  testing::exec(db(), "UPDATE task_filings SET undone_reason = 'ovel:conditional' WHERE task_id = 't-u2'");
  // The sender's other obligation promoted 20 days ago, and (for another
  // sender, written in other letters) yesterday.
  ask("old-task", "Bob@Y.example", "2026-02-05T09:00:00.000Z",
      Obligation{.action = "Book the venue", .promoted_task_id = "t-1", .promoted_at = "2026-02-09T09:00:00.000Z",
                 .quote = "Can you book the venue?"});
  // Bob's other obligation was promoted on February 9, before the window, so his flag must stay
  // unset. Cat's pair below, promoted on February 28 and also spelled in different letters, shows
  // that it is the age and not the spelling that decides.
  ask("bob", "bob@y.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Send the agenda draft"});
  ask("new-task", "cat@z.example", "2026-02-20T09:00:00.000Z",
      Obligation{.action = "Sign the NDA", .promoted_task_id = "t-2", .promoted_at = "2026-02-28T09:00:00.000Z",
                 .quote = "Please sign the NDA."});
  ask("cat", "CAT@Z.EXAMPLE", "2026-02-28T09:00:00.000Z", Obligation{.action = "Share the Q4 forecast"});
  // The same ask already on the task list, from the same sender written
  // otherwise, promoted before the window (so only the same-ask flag tells).
  ask("listed", "dan@w.example", "2026-02-08T09:00:00.000Z",
      Obligation{.action = "Send the signed Q3 contract", .promoted_task_id = "t-3",
                 .promoted_at = "2026-02-08T10:00:00.000Z"});
  // The leading blank and the capitals must not hide that this is the sender of "listed". Action
  // and quote are the same too, which makes it the same ask.
  ask("again", " Dan@W.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Send the signed Q3 contract"});
  ask("closed", "fay@v.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Approve the budget"});
  // A ruling does not remove an ask from the candidates; it travels along as the standing and the
  // person_ruled flag.
  testing::decide(db(), "closed", "done", "person", "2026-02-28T10:00:00.000Z");
  // Mail from the founder to fay is what makes her a correspondent. Bob, to whom nothing was sent,
  // serves as the contrast.
  testing::insert(db(), testing::MessageRow{.id = "out",
                                            .from_email = "me@founder.example",
                                            .to_emails = "fay@v.example",
                                            .received_at = "2026-02-20T09:00:00.000Z",
                                            .direction = "out"});

  const auto all = candidates();
  // Nine asks were made and three of them, "old-task", "new-task" and "listed", are already
  // promoted.
  ASSERT_EQ(all.size(), 6u);  // the promoted ones are no candidates
  for (std::string_view id : {"undone-person", "undone-cond"}) EXPECT_TRUE(find(all, id)->refused) << id;
  EXPECT_FALSE(find(all, "bob")->refused);
  EXPECT_FALSE(find(all, "bob")->sender_has_task);
  EXPECT_TRUE(find(all, "cat")->sender_has_task);
  EXPECT_TRUE(find(all, "again")->same_ask_has_task);
  // The task from "listed" dates from February 8, before the window. It still counts for the
  // same-ask flag but no longer for the sender's, so the two flags have different reach in time.
  EXPECT_FALSE(find(all, "again")->sender_has_task);
  EXPECT_FALSE(find(all, "bob")->same_ask_has_task);
  const filing::Candidate* closed = find(all, "closed");
  ASSERT_TRUE(closed->standing);
  EXPECT_EQ(closed->standing->verdict, Verdict::done);
  EXPECT_TRUE(closed->person_ruled);
  EXPECT_TRUE(closed->correspondent);
  EXPECT_FALSE(find(all, "bob")->correspondent);
  EXPECT_FALSE(find(all, "bob")->standing);
}

TEST_F(FilingAsksTest, AnAskIsNeverTheSameAskAsItself) {
  ask("alone", "dan@w.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "Send the signed Q3 contract"});
  // The sibling is put into the chain of "alone" and already has a task, with another action and
  // quote. Only the conversation flag may follow from that; a same-ask flag would mean that
  // "alone" had been matched with itself or on its sender only.
  ask("sibling", "dan@w.example", "2026-02-28T09:00:00.000Z",
      Obligation{.chain_id = "c-alone", .action = "Call the bank", .promoted_task_id = "t-9",
                 .promoted_at = "2026-02-28T10:00:00.000Z", .quote = "Please call the bank."});
  const auto all = candidates();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].same_ask_has_task);
  EXPECT_TRUE(all[0].conversation_has_task);
}

TEST_F(FilingAsksTest, HiddenSetFollowsTheChoices) {
  ask("person", "ann@partner.example");
  ask("security", "alerts@vendor.example", "2026-02-28T09:00:00.000Z", Obligation{.quote = "Review this sign-in"},
      "transactional", "New sign-in to your account");
  ask("nostake", "noreply@vendor.example", "2026-02-28T09:00:00.000Z",
      Obligation{.quote = "You may want to upgrade your plan"}, "transactional", "Tips");
  // Its evidence message left the index: empty sender, no direction, no kind.
  testing::insert(db(), Obligation{.id = "gone", .chain_id = "c-gone", .evidence_message_id = "m-none"});
  auto kinds = ask_kinds(store(), testing::account());
  ASSERT_TRUE(kinds) << kinds.error();
  // The ask without its message is still in the map, with an absent kind as its value, so callers
  // must expect a key that has no kind.
  EXPECT_EQ(kinds->size(), 4u);
  EXPECT_EQ(kinds->at(testing::oid("gone")), std::nullopt);
  EXPECT_EQ(kinds->at(testing::oid("person")), Kind::new_person);

  auto hidden = hidden_by_choice(store(), testing::account());
  ASSERT_TRUE(hidden) << hidden.error();
  // No choice is stored yet, so the defaults apply: security and no_stake are hidden, new_person
  // is only suggested. "gone" has no kind, hence no choice that could hide it.
  EXPECT_EQ(*hidden, (HiddenSet{testing::oid("security"), testing::oid("nostake")}));
  // Suggest is offered for every kind, theirs included, so none of these calls is refused.
  // Afterwards nothing is hidden, which shows that stored choices override the hiding defaults.
  for (Kind k : filing::kKinds) ASSERT_TRUE(set_filing_choice(store(), k, Choice::suggest));
  hidden = hidden_by_choice(store(), testing::account());
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->empty());
}

// Each ask tests one counting rule. "a" is the open new_person and "b", filed by the assistant,
// the added one; "d" is the open one of theirs. "e" is shared and without a task, which puts it
// under unplaced, while "f", shared but promoted, appears nowhere.
TEST_F(FilingAsksTest, KindsViewCountsOpenAndAssistantAddedAsks) {
  ask("a", "ann@partner.example");
  ask("b", "ann2@partner.example", "2026-02-28T09:00:00.000Z",
      Obligation{.action = "B", .promoted_task_id = "t-b", .promoted_at = "2026-02-28T10:00:00.000Z"});
  testing::file(db(), "t-b", "b", "ovel");
  ask("c", "ann3@partner.example", "2026-02-28T09:00:00.000Z",
      Obligation{.action = "C", .promoted_task_id = "t-c", .promoted_at = "2026-02-28T10:00:00.000Z"});
  testing::file(db(), "t-c", "c", "person");  // the founder's own filing counts nowhere
  ask("d", "ann4@partner.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "D", .ball = "them"});
  ask("e", "ann5@partner.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "E", .ball = "shared"});
  ask("f", "ann6@partner.example", "2026-02-28T09:00:00.000Z",
      Obligation{.action = "F", .promoted_task_id = "t-f", .promoted_at = "2026-02-28T10:00:00.000Z", .ball = "shared"});
  ask("g", "ann7@partner.example", "2026-02-28T09:00:00.000Z", Obligation{.action = "G"});
  testing::decide(db(), "g", "done", "person", "2026-02-28T10:00:00.000Z");  // settled: not in the ledger
  // The view must show hide as the choice beside the unchanged default, suggest, and still count
  // the open ask: hiding a kind does not take it out of the numbers.
  ASSERT_TRUE(set_filing_choice(store(), Kind::theirs, Choice::hide));

  auto view = filing_kinds(store(), testing::account());
  ASSERT_TRUE(view) << view.error();
  // The full text fixes the order of the kinds and of their offers as well as the counts. Theirs
  // is the one kind whose offers lack "add".
  EXPECT_EQ(testing::json(*view),
            R"({"kinds":[)"
            R"({"kind":"correspondent","choice":"add","defaultChoice":"add","offers":["add","suggest","hide"],"open":0,"added":0},)"
            R"({"kind":"new_person","choice":"suggest","defaultChoice":"suggest","offers":["add","suggest","hide"],"open":1,"added":1},)"
            R"({"kind":"money_or_expiry","choice":"add","defaultChoice":"add","offers":["add","suggest","hide"],"open":0,"added":0},)"
            R"({"kind":"machine_stake","choice":"suggest","defaultChoice":"suggest","offers":["add","suggest","hide"],"open":0,"added":0},)"
            R"({"kind":"security","choice":"hide","defaultChoice":"hide","offers":["add","suggest","hide"],"open":0,"added":0},)"
            R"({"kind":"no_stake","choice":"hide","defaultChoice":"hide","offers":["add","suggest","hide"],"open":0,"added":0},)"
            R"({"kind":"theirs","choice":"hide","defaultChoice":"suggest","offers":["suggest","hide"],"open":1,"added":0}],)"
            R"("unplaced":1})");
}

TEST_F(FilingAsksTest, ChoicesAreStoredExplicitlyAndTheirsIsNeverAdded) {
  const Status refused = set_filing_choice(store(), Kind::theirs, Choice::add);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kChoiceNotOffered);
  auto stored = sync_get(store(), kFilingChoicesKey);
  ASSERT_TRUE(stored);
  // The refused choice left the setting absent, so the check comes before anything is written.
  EXPECT_EQ(*stored, std::nullopt);
  ASSERT_TRUE(set_filing_choice(store(), Kind::theirs, Choice::suggest));
  stored = sync_get(store(), kFilingChoicesKey);
  ASSERT_TRUE(stored);
  // Suggest is already the default for theirs and is stored all the same, so an explicit choice
  // can be told from none. Kinds nobody has chosen for are not written.
  EXPECT_EQ(*stored, std::optional<std::string>(R"({"theirs":"suggest"})"));
}

// The choices of all kinds share one settings value, so changing one means rewriting the others
// with it. If two changes could interleave between reading and writing, one thread would put back
// an old choice for the other's kind.
TEST_F(FilingAsksTest, TwoChangesAtOnceBothSurvive) {
  auto flip = [&](Kind kind) {
    // The fifty rounds alternate, beginning with hide at 0 and ending with add at 49, so add must
    // be the final choice of both kinds.
    for (int i = 0; i < 50; ++i)
      EXPECT_TRUE(set_filing_choice(store(), kind, i % 2 == 0 ? Choice::hide : Choice::add));
  };
  std::thread a(flip, Kind::correspondent);
  std::thread b(flip, Kind::machine_stake);
  a.join();
  b.join();
  auto choices = filing::Choices::load(store());
  ASSERT_TRUE(choices);
  // Add is also the default for correspondent, so the effective choice would look right even if
  // the write had been lost. Asking for the explicit one shows that it was stored.
  EXPECT_EQ(choices->explicit_choice(Kind::correspondent), Choice::add);
  EXPECT_EQ(choices->explicit_choice(Kind::machine_stake), Choice::add);
}

}  // namespace
}  // namespace ovel::store
