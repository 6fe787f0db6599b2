// The settle run against a real index and the fake model server: what is
// asked, what a settled answer writes, and which candidates cost no call.
#include "settle/run.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "settle/question.h"
#include "store/ledger/decisions.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::settle {
namespace {

constexpr std::string_view kSettledAnswer = "SETTLED: yes\nQUOTE: \"I've attached the signed contract this morning.\"";

class VerifyRunTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so store() is not reached with the optional
  // empty.
  void SetUp() override {
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }

  // An open obligation on chain c-{id} whose evidence is m-{id}; `later`
  // messages follow it in the same chain.
  void ask(std::string_view id, int later = 1, std::string_view later_body = "Hi Ann, I've attached the signed "
                                                                              "contract this morning. Best") {
    // The names are built from `id`, so each call gets its own chain and evidence message, and
    // several obligations can share one store.
    const std::string chain = fmt::format("c-{}", id);
    testkit::put_mail(store(), {.id = fmt::format("m-{}", id),
                                .chain_id = chain,
                                .body = "Could you send me the signed contract by Friday?",
                                .received_at = "2026-08-10T09:00:00.000Z"});
    // Later messages fall a day after the evidence. The index fills the last digit of the minute,
    // so `later` must not exceed 10.
    for (int i = 0; i < later; ++i) {
      testkit::put_mail(store(), {.id = fmt::format("m-{}-{}", id, i),
                                  .chain_id = chain,
                                  .from_email = "me@founder.example",
                                  .body = std::string(later_body),
                                  .received_at = fmt::format("2026-08-11T09:0{}:00.000Z", i)});
    }
    // The id fills {0} twice, as the obligation's key and within its evidence id, which ties the
    // row to the first message stored above.
    testkit::writer_exec(store(), fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, "
                                              "evidence_quote, evidence_message_id, owed_by, ball_in_court, "
                                              "confidence, first_seen_at, last_seen_at) VALUES ('{0}', 'acct', "
                                              "'{1}', 'Send the signed contract', 'Could you send me the signed "
                                              "contract by Friday?', 'm-{0}', 'me@founder.example', 'me', 0.9, "
                                              "'2026-08-10T09:00:00.000Z', '2026-08-10T09:00:00.000Z')",
                                              id, chain));
  }
  // The server's address is handed over in the context, so this fixture does not set OLLAMA_HOST.
  Result<Tally> run_once() {
    const std::string namespaces[] = {"acct"};
    return run(store(), namespaces, ModelContext{.base = ollama_.base_url()}, "gemma3:4b", model::Route::local);
  }
  // In SQL, joining text with NULL gives NULL, and group_concat skips NULLs, so a decision without
  // a note would vanish from the result if it were not replaced by '-'. An empty table reads back
  // as "<null>".
  std::string decisions() {
    return testkit::read_text(store(), "SELECT group_concat(obligation_id || '|' || verdict || '|' || source || '|' || "
                                       "housekeeping || '|' || COALESCE(note, '-'), ' / ') FROM obligation_decisions");
  }
  // Counts from the start of the test, not since the last run.
  std::size_t calls() { return ollama_.requests_to("POST", "/api/chat").size(); }

  // Declared before the store, so it is destroyed after it: the database is closed before its
  // directory goes.
  testkit::TempDir dir_;
  std::optional<store::Store> store_;
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = std::string(kSettledAnswer)}};
};

TEST_F(VerifyRunTest, ASettledAnswerClosesTheObligationWithItsQuote) {
  ask("o1");
  EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 1, .closed = 1}));
  // The note holds the model's quote and not the whole message: the greeting and "Best" are
  // missing from it.
  EXPECT_EQ(decisions(), "o1|done|ovel|0|I've attached the signed contract this morning.");

  const auto chats = ollama_.requests_to("POST", "/api/chat");
  ASSERT_EQ(chats.size(), 1u);
  const auto body = text::parse_json(chats[0].body);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["model"], "gemma3:4b");
  EXPECT_EQ((*body)["options"]["num_ctx"], 8192);
  EXPECT_EQ((*body)["options"]["num_predict"], 200);
  // Compared with a margin because 0.1 has no exact binary form; a float 0.1 widened to double is
  // off by about 1.5e-9.
  EXPECT_NEAR((*body)["options"]["temperature"].get<double>(), 0.1, 1e-6);
  // The first message carries the fixed instructions, the second the claim and the mail, which
  // keeps outside text apart from the rules.
  EXPECT_EQ((*body)["messages"][0]["content"], kSettleInstructions);
  const std::string prompt = (*body)["messages"][1]["content"];
  EXPECT_TRUE(prompt.find("<<<OUTSIDE ") != std::string::npos) << prompt;
  EXPECT_TRUE(prompt.find("\n--- me@founder.example \u2014 2026-08-11T09:00:00.000Z\n") != std::string::npos) << prompt;

  // Closed: the next run has nothing open to check.
  EXPECT_EQ(run_once(), Result<Tally>(Tally{}));
}

TEST_F(VerifyRunTest, AYesWithoutSupportWritesNothing) {
  // In order: no quote, the action itself, a part of the evidence, and a sentence found nowhere in
  // the mail. The second and third do appear in the text shown to the model, so looking them up
  // there would not be enough; they fail because they merely restate the claim.
  const std::string_view answers[] = {
      "SETTLED: yes",
      "SETTLED: yes\nQUOTE: Send the signed contract",
      "SETTLED: yes\nQUOTE: the signed contract by Friday?",
      "SETTLED: yes\nQUOTE: I have paid the invoice in full.",
  };
  ask("o1");
  // One obligation serves all the answers, because an unsupported yes leaves it open for the next
  // run.
  for (std::string_view answer : answers) {
    ollama_.set_answer(std::string(answer));
    EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 1, .unsupported = 1})) << answer;
  }
  // A plain no is counted as kept open, apart from the unsupported yeses, though neither writes a
  // decision.
  ollama_.set_answer("SETTLED: no\nQUOTE:");
  EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 1, .kept_open = 1}));
  EXPECT_EQ(decisions(), "<null>");
}

TEST_F(VerifyRunTest, CandidatesWithNothingToAskCostNoCall) {
  // No message follows the evidence, so there is nothing that could have settled it.
  ask("a-quiet", 0);
  ask("b-ruled");
  // The verdict 'open' leaves the obligation in the ledger, but it came from a person, so the run
  // does not question it.
  testkit::writer_exec(store(), "INSERT INTO obligation_decisions (obligation_id, verdict, source, housekeeping, at) "
                                "VALUES ('b-ruled', 'open', 'person', 0, '2026-08-12T09:00:00.000Z')");
  ask("c-gone");
  // The later message stays in the chain; only the evidence that marks where "later" begins is
  // removed.
  testkit::writer_exec(store(), "DELETE FROM messages WHERE id = 'm-c-gone'");
  // The two checked are a-quiet and c-gone, both kept open. The one a person ruled on is counted
  // separately and not among the checked.
  EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 2, .kept_open = 2, .person_ruled = 1}));
  EXPECT_EQ(calls(), 0u);
}

TEST_F(VerifyRunTest, AtMostSixAreCheckedAndFailuresStayWithTheirCandidate) {
  for (int i = 0; i < 10; ++i) ask(fmt::format("o{}", i));
  // Refuses the decision for o1 alone, so the model call succeeds and the write fails. A TEMP
  // trigger exists only on the connection that created it, so this relies on the run writing its
  // decisions over the connection writer_exec uses.
  testkit::writer_exec(store(), "CREATE TEMP TRIGGER refuse_o1 BEFORE INSERT ON obligation_decisions "
                                "WHEN NEW.obligation_id = 'o1' BEGIN SELECT RAISE(ABORT, 'frozen'); END");
  // Ledger order among equal dues: the chain with the newest message first, then the id.
  EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 6, .closed = 5, .failed = 1}));
  // o1 cost a call as well, since its failure comes after the answer.
  EXPECT_EQ(calls(), 6u);
  EXPECT_EQ(testkit::read_text(store(), "SELECT group_concat(obligation_id, ' ') FROM obligation_decisions"),
            "o0 o2 o3 o4 o5");

  // Five of the ten are closed, which leaves o1 and o6 to o9. That is below the limit of six, so
  // all five are tried; each gets the server error and counts as failed, while the run itself
  // still returns a tally.
  ollama_.reply("POST", "/api/chat", {.status = 500, .body = "{\"error\":\"boom\"}"});
  EXPECT_EQ(run_once(), Result<Tally>(Tally{.checked = 5, .failed = 5}));
}

// A failed candidate only adds to the tally, but without the list of obligations there is nothing
// to count, so the run returns the store's error.
TEST_F(VerifyRunTest, AFailedLedgerReadFailsTheRun) {
  testkit::writer_exec(store(), "ALTER TABLE obligations RENAME TO gone");
  auto tally = run_once();
  ASSERT_FALSE(tally);
  EXPECT_NE(tally.error().find("no such table: obligations"), std::string::npos) << tally.error();
}

}  // namespace
}  // namespace ovel::settle
