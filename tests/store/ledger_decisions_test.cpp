// The decision log: the fold that makes a standing of it, its words, its
// reads, and the rulings that append to it.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger_testing.h"
#include "store/ledger/decisions.h"
#include "store/ledger/rulings.h"
#include "store/sentences.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::account;
using testing::decide;
using testing::json;
using testing::oid;

// Three instants a day apart, all in one fixed-width UTC form, so their order as text is also
// their order in time. The logs below mix them to set time against position.
constexpr const char* kT0 = "2026-02-01T10:00:00.000Z";
constexpr const char* kT1 = "2026-02-02T10:00:00.000Z";
constexpr const char* kT2 = "2026-02-03T10:00:00.000Z";

// Builds a decision from positional arguments. Left alone, the defaults give one without a note
// that is not housekeeping, so a case spells out only what it is about.
Decision d(Verdict v, Source s, std::string at, bool housekeeping = false, std::optional<std::string> note = {}) {
  return Decision{.verdict = v, .source = s, .at = std::move(at), .note = std::move(note), .housekeeping = housekeeping};
}

// Three criteria decide in turn: a person's ruling goes before the assistant's, then the newer
// instant wins, then the later position in the log. The cases put these at odds with each other,
// so a fold that applied them in another order would fail at least one.
TEST(StandingOf, FoldsALogAsTheRulesSay) {
  struct Case {
    const char* what;
    std::vector<Decision> log;
    // The whole JSON text is compared, so renaming or reordering a field of the standing fails
    // here even when the fold itself is right.
    const char* standing;  // its JSON, "null" for none
  };
  // In the first case the person's not_owed at kT0 is the oldest of three rulings and still stands
  // over open at kT1 and done at kT2. In the second, two person rulings compete and kT1 beats kT0,
  // while the assistant's kT2 never enters the comparison.
  const Case cases[] = {
      {"a person outranks newer assistant rulings",
       {d(Verdict::open, Source::ovel, kT1), d(Verdict::not_owed, Source::person, kT0),
        d(Verdict::done, Source::ovel, kT2)},
       R"({"verdict":"not_owed","source":"person","at":"2026-02-01T10:00:00.000Z","settledByPerson":true,)"
       R"("housekeeping":false})"},
      {"the newest person ruling, even when it reopens",
       {d(Verdict::done, Source::person, kT0), d(Verdict::open, Source::person, kT1),
        d(Verdict::not_owed, Source::ovel, kT2)},
       R"({"verdict":"open","source":"person","at":"2026-02-02T10:00:00.000Z","settledByPerson":true,)"
       R"("housekeeping":false})"},
      {"equal instants: the later in the log",
       {d(Verdict::done, Source::ovel, kT1), d(Verdict::not_owed, Source::ovel, kT1, true)},
       R"({"verdict":"not_owed","source":"ovel","at":"2026-02-02T10:00:00.000Z","settledByPerson":false,)"
       R"("housekeeping":true})"},
      {"without a person, the newest by time, not by position",
       {d(Verdict::done, Source::ovel, kT2), d(Verdict::open, Source::ovel, kT1)},
       R"({"verdict":"done","source":"ovel","at":"2026-02-03T10:00:00.000Z","settledByPerson":false,)"
       R"("housekeeping":false})"},
      {"housekeeping only",
       {d(Verdict::not_owed, Source::ovel, kT0, true), d(Verdict::not_owed, Source::ovel, kT1, true)},
       R"({"verdict":"not_owed","source":"ovel","at":"2026-02-02T10:00:00.000Z","settledByPerson":false,)"
       R"("housekeeping":true})"},
      {"an empty log", {}, "null"},
  };
  for (const Case& c : cases) {
    // An empty log has no standing at all; nullable() renders that as "null", which lets it share
    // the string comparison with the other cases.
    EXPECT_EQ(json(text::nullable(Standing::of(c.log))), c.standing) << c.what;
  }
}

// Matching is exact: a capital, a trailing blank or a hyphen makes a word unreadable. Several
// stored spellings map to one verdict, as "resolved" and "completed" both give done.
TEST(StandingOf, ParsesOnlyTheStoredWords) {
  struct Case {
    const char* word;
    std::optional<Verdict> verdict;
  };
  const Case verdicts[] = {
      {"open", Verdict::open},         {"done", Verdict::done},         {"resolved", Verdict::done},
      {"completed", Verdict::done},    {"not_owed", Verdict::not_owed}, {"not owed", Verdict::not_owed},
      {"Done", std::nullopt},          {"open ", std::nullopt},         {"not-owed", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : verdicts) EXPECT_EQ(Verdict::parse(c.word), c.verdict) << c.word;
  EXPECT_EQ(Source::parse("person"), Source::person);
  EXPECT_EQ(Source::parse("ovel"), Source::ovel);
  EXPECT_EQ(Source::parse("Person"), std::nullopt);
  EXPECT_EQ(Source::parse("assistant"), std::nullopt);
  // A single decision carries its note between the instant and the housekeeping flag. The
  // settledByPerson field belongs to a standing and does not appear here.
  EXPECT_EQ(json(d(Verdict::not_owed, Source::person, kT0, false, "not mine")),
            R"({"verdict":"not_owed","source":"person","at":"2026-02-01T10:00:00.000Z","note":"not mine",)"
            R"("housekeeping":false})");
}

class DecisionLogTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // o1 and o2 share a chain and an evidence message within the default account, while
    // "elsewhere" belongs to another account. That lets the tests tell reads by obligation id from
    // reads by account.
    insert(db(), testing::Obligation{.id = "o1", .chain_id = "c1", .evidence_message_id = "m1"});
    insert(db(), testing::Obligation{.id = "o2", .chain_id = "c1", .evidence_message_id = "m1"});
    insert(db(), testing::Obligation{.id = "elsewhere", .account = "other", .chain_id = "c9",
                                     .evidence_message_id = "m9"});
  }
  // A failed read is recorded as a test failure and then yields an empty list, so an empty result
  // alone does not show that the read succeeded.
  std::vector<Decision> log(const char* id) {
    auto read = decisions(store(), oid(id));
    EXPECT_TRUE(read) << read.error();
    return read.value_or(std::vector<Decision>{});
  }
  // No standing and a failed read both come back as nullopt; only the recorded failure tells them
  // apart.
  std::optional<Standing> standing_of(const char* id) {
    auto read = standing(store(), oid(id));
    EXPECT_TRUE(read) << read.error();
    return read.value_or(std::nullopt);
  }
};

TEST_F(DecisionLogTest, ReadsSkipRowsWithUnreadableWords) {
  // Each of these rows has one unreadable word, the source in the first and the verdict in the
  // second. Either is enough for the row to be skipped without the read failing.
  decide(db(), "o1", "done", "Person", kT0);
  decide(db(), "o1", "finished", "ovel", kT1);
  EXPECT_TRUE(log("o1").empty());
  EXPECT_EQ(standing_of("o1"), std::nullopt);

  // A readable row beside them stands alone; the log keeps time order, not append order.
  decide(db(), "o1", "resolved", "ovel", kT2, "the quote");
  decide(db(), "o1", "open", "ovel", kT0);
  // The row stored as "resolved" comes back as done: readers get the parsed verdict, not the
  // spelling in the table.
  EXPECT_EQ(log("o1"), (std::vector<Decision>{d(Verdict::open, Source::ovel, kT0),
                                              d(Verdict::done, Source::ovel, kT2, false, "the quote")}));
  EXPECT_EQ(standing_of("o1")->verdict, Verdict::done);
}

TEST_F(DecisionLogTest, DecisionsFollowTheIdAndDecisionLogsTheAccount) {
  // Appended as done at kT1, open at kT0, not_owed at kT1, these are expected back as open, done,
  // not_owed. Time sorts first and append order settles the tie between the two at kT1.
  decide(db(), "o1", "done", "ovel", kT1);
  decide(db(), "o1", "open", "ovel", kT0);      // appended later, ruled earlier
  decide(db(), "o1", "not_owed", "ovel", kT1);  // the first's instant: after it
  decide(db(), "o2", "not_owed", "person", kT0, std::nullopt, true);
  // An obligation whose only row does not read has no list.
  insert(db(), testing::Obligation{.id = "o3", .chain_id = "c1", .evidence_message_id = "m1"});
  decide(db(), "o3", "finished", "ovel", kT0);
  decide(db(), "elsewhere", "done", "person", kT0);
  // A decision whose obligation does not exist is still found when asked for by id, but neither
  // account's map lists it.
  decide(db(), "no-such-row", "done", "person", kT0);

  EXPECT_EQ(log("elsewhere"), (std::vector<Decision>{d(Verdict::done, Source::person, kT0)}));
  EXPECT_EQ(log("no-such-row").size(), 1u);

  auto map = decision_logs(store(), account());
  ASSERT_TRUE(map) << map.error();
  // Equality covers the whole map, so it also proves that o3, "elsewhere" and "no-such-row" have
  // no entry, not even an empty one.
  EXPECT_EQ(*map, (DecisionMap{{oid("o1"),
                                {d(Verdict::open, Source::ovel, kT0), d(Verdict::done, Source::ovel, kT1),
                                 d(Verdict::not_owed, Source::ovel, kT1)}},
                               {oid("o2"), {d(Verdict::not_owed, Source::person, kT0, true)}}}));
  auto other = decision_logs(store(), account("other"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->size(), 1u);
  EXPECT_TRUE(other->contains(oid("elsewhere")));
}

TEST_F(DecisionLogTest, RulingOnAMissingObligationIsRefusedAndWritesNothing) {
  auto ruled = rule_on_obligation(store(), oid("nope"), Verdict::done, std::nullopt);
  ASSERT_FALSE(ruled);
  // The literal pins the wording and the next check ties it to the shared constant, so changing
  // the constant alone fails here.
  EXPECT_EQ(ruled.error(), "that obligation is no longer in the ledger \u2014 refresh and rule again");
  EXPECT_EQ(ruled.error(), sentence::kNoLongerInLedger);
  // The table is still empty, so the refusal came without a row being left behind.
  EXPECT_EQ(table("obligation_decisions", "obligation_id"), "");
}

// Both rulings carry the same timestamp, so time cannot choose between them and the one appended
// last, not_owed, must stand. In the table text "-" is an absent note and 0 an unset flag.
TEST_F(DecisionLogTest, PersonRulingsAreStampedAndTheLaterOfOneMillisecondStands) {
  ASSERT_TRUE(rule_on_obligation(store(), oid("o1"), Verdict::done, std::nullopt));
  ASSERT_TRUE(rule_on_obligation(store(), oid("o1"), Verdict::not_owed, "sent it myself"));
  EXPECT_EQ(table("obligation_decisions", "obligation_id, verdict, source, note, housekeeping, at"),
            "o1|done|person|-|0|2026-03-01T09:00:00.000Z / "
            "o1|not_owed|person|sent it myself|0|2026-03-01T09:00:00.000Z");
  EXPECT_EQ(standing_of("o1")->verdict, Verdict::not_owed);
}

TEST_F(DecisionLogTest, TheAssistantMayRuleUntilAPersonHas) {
  auto accepts = [&](const char* id) {
    auto a = accepts_automated_ruling(store(), oid(id));
    EXPECT_TRUE(a) << a.error();
    return a.value_or(false);
  };
  EXPECT_TRUE(accepts("o1"));
  // The assistant's own closing changes the standing to done but does not lock the obligation
  // against its later rulings.
  ASSERT_TRUE(close_by_verification(store(), oid("o1"), "I sent it on Monday"));
  EXPECT_TRUE(accepts("o1"));
  EXPECT_EQ(standing_of("o1")->verdict, Verdict::done);

  // Any verdict from a person locks the assistant out, even one that reopens the obligation.
  ASSERT_TRUE(rule_on_obligation(store(), oid("o1"), Verdict::open, std::nullopt));
  EXPECT_FALSE(accepts("o1"));
  // A capitalised source is no person's ruling.
  decide(db(), "o2", "done", "Person", kT0);
  EXPECT_TRUE(accepts("o2"));
}

TEST_F(DecisionLogTest, ADuplicateIsClosedAsHousekeepingNamingTheSurvivor) {
  // The first id is the one closed and the second the survivor, which gets no decision of its own.
  // Swapping the arguments would close the ask that should stay open.
  ASSERT_TRUE(close_as_duplicate(store(), oid("o2"), oid("o1")));
  EXPECT_EQ(table("obligation_decisions", "obligation_id, verdict, source, housekeeping, at"),
            "o2|not_owed|ovel|1|2026-03-01T09:00:00.000Z");
  EXPECT_EQ(testing::text(db(), "SELECT note FROM obligation_decisions"),
            "[duplicate] the same ask from the same sender arrived on another thread; it is kept open as o1");
  EXPECT_EQ(standing_of("o1"), std::nullopt);
  EXPECT_TRUE(standing_of("o2")->housekeeping);
}

}  // namespace
}  // namespace ovel::store
