// The extraction record: appended rows, the account's tally, the per-model
// window, and the lessons drawn from the founder's dismissals.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger_testing.h"
#include "store/ledger/extractions.h"
#include "store_testing.h"

namespace ovel::store {
namespace {

using testing::account;
using testing::decide;
using testing::json;
using testing::MessageRow;
using testing::Obligation;

// Rows go in through record_extraction and come back through the window and lesson reads, which
// the helpers below fix to the default account. Rows for "other" are there to show that they do
// not leak in.
class ExtractionTest : public testing::LedgerTest {
 protected:
  // Records `n` rows of one model for chain "c", withheld by `guard` when one is given.
  void extracted(int n, const char* model, std::optional<std::string> guard = std::nullopt,
                 const char* acct = "acct") {
    // A row is accepted exactly when no guard is named, so this helper cannot write a dropped row
    // without a guard; the tally test needs plain SQL for that.
    for (int i = 0; i < n; ++i) {
      auto s = record_extraction(store(), ExtractionRow{.account = account(acct),
                                                        .chain_id = text::ChainId("c"),
                                                        .action_text = "Send the deck",
                                                        .evidence_quote = std::nullopt,
                                                        .accepted = !guard,
                                                        .guard = guard,
                                                        .model = model});
      // ASSERT leaves only this helper, not the test that called it; the failure is recorded and
      // the test runs on.
      ASSERT_TRUE(s) << s.error();
    }
  }
  std::string window(std::string_view since) {
    auto w = guard_window(store(), account(), since);
    EXPECT_TRUE(w) << w.error();
    return json(w.value_or(std::vector<GuardWindow>{}));
  }
  std::vector<Lesson> lessons_since(std::string_view since) {
    auto l = lessons(store(), account(), since);
    EXPECT_TRUE(l) << l.error();
    return l.value_or(std::vector<Lesson>{});
  }
};

TEST_F(ExtractionTest, AnAccountWithoutRowsCountsNothing) {
  extracted(2, "llama", "anchor", "other");
  auto tally = extraction_tally(store(), account());
  ASSERT_TRUE(tally) << tally.error();
  // Having no rows is no error: the tally is zero with an empty list, although the other account
  // holds two dropped ones.
  EXPECT_EQ(json(*tally), R"({"accepted":0,"dropped":[]})");
  EXPECT_EQ(window("2026-01-01T00:00:00.000Z"), "[]");
  EXPECT_TRUE(lessons_since("2026-01-01T00:00:00.000Z").empty());
}

TEST_F(ExtractionTest, RowsAreAppendedAsGivenAndTalliedPerGuard) {
  extracted(3, "llama");
  extracted(2, "llama", "anchor");
  extracted(1, "qwen", "secret");
  // This dropped row names no guard. The account then holds seven rows, of which the tally
  // accounts for six: three accepted, two under anchor and one under secret.
  testing::run(db(), "INSERT INTO extractions (account, chain_id, accepted, guard, model, at) "
                     "VALUES ('acct', 'c', 0, NULL, 'llama', '2026-03-01T09:00:00.000Z')");
  extracted(4, "llama", "secret", "other");

  // The ordering argument also skips the three accepted rows, so the text shown is the first one
  // dropped by anchor.
  EXPECT_EQ(table("extractions", "account, chain_id, action_text, evidence_quote, accepted, guard, model, at",
                  "rowid LIMIT 1 OFFSET 3"),
            "acct|c|Send the deck|-|0|anchor|llama|2026-03-01T09:00:00.000Z");
  auto tally = extraction_tally(store(), account());
  ASSERT_TRUE(tally) << tally.error();
  EXPECT_EQ(json(*tally), R"({"accepted":3,"dropped":[["anchor",2],["secret",1]]})");
}

TEST_F(ExtractionTest, TheWindowCountsPerModelTheBusiestFirst) {
  // Rows are stamped from the clock, so it has to be set before they are recorded. Were these five
  // counted, qwen would have seven rows and come before llama with five.
  set_clock("2026-02-01T09:00:00.000Z");
  extracted(5, "qwen", "anchor");  // before the window
  set_clock(testing::kLedgerNow);
  extracted(2, "llama");
  extracted(2, "llama", "secret");
  extracted(1, "llama", "anchor");
  extracted(2, "qwen", "anchor");

  // Anchor drops stay out of "judged": llama has two accepted and two secret drops, giving 4,
  // while its anchor drop shows only in the list. For qwen, with two anchor drops and nothing
  // else, it is 0. Within a model the larger drop count comes first.
  EXPECT_EQ(window("2026-02-15T00:00:00.000Z"),
            R"([{"model":"llama","accepted":2,"judged":4,"dropped":[["secret",2],["anchor",1]]},)"
            R"({"model":"qwen","accepted":0,"judged":0,"dropped":[["anchor",2]]}])");
  EXPECT_EQ(window(testing::kLedgerNow), window("2026-02-15T00:00:00.000Z"));  // the bound is included
  EXPECT_EQ(window("2026-03-02T00:00:00.000Z"), "[]");
}

TEST_F(ExtractionTest, LessonsCountTheFoundersDismissalsPerNoiseClass) {
  // The bound applies to when an obligation was first seen, not to when it was ruled on: "old" is
  // dismissed at kAt, inside the window, yet is left out.
  constexpr const char* kSince = "2026-02-01T00:00:00.000Z";
  constexpr const char* kAt = "2026-02-10T10:00:00.000Z";
  struct Row {
    const char* id;
    std::optional<std::string> noise_class;  // of its evidence message; "gone" keeps no message
    std::vector<std::pair<const char*, const char*>> rulings;  // (verdict, source); "hk": a person's, marked housekeeping
    const char* account = "acct";
    const char* first_seen = "2026-02-05T10:00:00.000Z";
  };
  const Row rows[] = {
      {"h1", "human", {{"not_owed", "person"}, {"not_owed", "person"}}},  // once, however often
      {"h2", "human", {{"not_owed", "person"}}},
      {"h3", "human", {{"not_owed", "ovel"}}},
      {"h4", "human", {{"not_owed", "hk"}}},
      {"h5", "human", {}},
      {"k1", "marketing", {{"not_owed", "person"}}},
      {"k2", "marketing", {{"not_owed", "person"}, {"open", "person"}}},  // reopened: still dismissed once
      {"k3", "marketing", {{"not_owed", "person"}}},
      {"n1", "notification", {{"done", "person"}}},  // a class without dismissals
      {"u1", std::nullopt, {{"not_owed", "person"}}},
      {"g1", "gone", {{"not_owed", "person"}}},
      {"old", "human", {{"not_owed", "person"}}, "acct", "2026-01-20T10:00:00.000Z"},
      {"x1", "human", {{"not_owed", "person"}}, "other"},
  };
  for (const Row& r : rows) {
    const std::string message = std::string("m-") + r.id;
    // An absent class also differs from "gone", so u1 does get a message, one without a class, and
    // is counted as "unknown". Only g1 is left without a message.
    if (r.noise_class != "gone") {
      insert(db(), MessageRow{.id = message, .account = r.account, .noise_class = r.noise_class});
    }
    insert(db(), Obligation{.id = r.id, .account = r.account, .chain_id = "c", .evidence_message_id = message,
                            .first_seen = r.first_seen});
    for (const auto& [verdict, source] : r.rulings) {
      // "hk" is shorthand of this table and never reaches the database; it is stored as a person's
      // ruling with the housekeeping flag set.
      const bool hk = std::string_view(source) == "hk";
      decide(db(), r.id, verdict, hk ? "person" : source, kAt, std::nullopt, hk);
    }
  }
  // Each lesson gives the class, its dismissed obligations and all its obligations. For human, h1
  // and h2 are dismissed out of h1 to h5: the assistant's ruling on h3 and the housekeeping on h4
  // add only to the total. Notification has no dismissal and so no lesson, and g1 is not counted
  // even as unknown. The most dismissals come first.
  EXPECT_EQ(lessons_since(kSince), (std::vector<Lesson>{{"marketing", 3, 3}, {"human", 2, 5}, {"unknown", 1, 1}}));
}

}  // namespace
}  // namespace ovel::store
