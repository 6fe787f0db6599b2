// The verify pass's body: the index, the account, the local model, then one
// settle run over the account, and every failure as the outcome.
#include "scheduler/verify.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "localmodel/mail_model.h"
#include "scheduler/account_step.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

class VerifyPassTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port())); }
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  // m1 asks for the contract and is the obligation's evidence; m2 is the founder's reply in the
  // same chain. m2 needs the later time, because what follows the evidence is what can settle the
  // claim.
  void settled_conversation() {
    testkit::put_mail(h_.store(), {.id = "m1", .chain_id = "c1", .body = "Could you send me the signed contract?"});
    testkit::put_mail(h_.store(), {.id = "m2",
                                   .chain_id = "c1",
                                   .from_email = "me@founder.example",
                                   .body = "I've attached the signed contract this morning.",
                                   .received_at = "2026-08-14T09:00:00.000Z"});
    testkit::writer_exec(h_.store(),
                         "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                         "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) VALUES "
                         "('o1', 'acct', 'c1', 'Send the signed contract', 'Could you send me the signed contract?', "
                         "'m1', 'me@founder.example', 'me', 0.9, 'x', 'x')");
  }

  Harness h_;
  // The quote repeats m2's body word for word. A quote that is not in the mail shown would count
  // as unsupported, and the obligation would stay open.
  testkit::FakeOllama ollama_{
      {.models = {"gemma3:4b"}, .answer = "SETTLED: yes\nQUOTE: \"I've attached the signed contract this morning.\""}};
  testkit::EnvGuard env_;
};

TEST_F(VerifyPassTest, ClosesWhatALaterMessageSettled) {
  settled_conversation();
  EXPECT_EQ(verify(h_.app(), {}, {}), did("1 closed of 1 checked"));
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT verdict || ' ' || source FROM obligation_decisions"), "done ovel");
  // Zero checked, not only zero closed: the decision written by the first run takes o1 off the
  // list, so the model is not asked about it again.
  EXPECT_EQ(verify(h_.app(), {}, {}), did("0 closed of 0 checked"));
}

TEST_F(VerifyPassTest, DeclinesWithoutAnIndexAMailboxOrAModel) {
  Harness closed(false);
  EXPECT_EQ(verify(closed.app(), {}, {}), declined("no index"));
  // h_ has an open index without mail, so this refusal comes from finding the account, one step
  // after the index check.
  EXPECT_EQ(verify(h_.app(), {}, {}), declined("no mail indexed yet"));

  // Mail has to exist before the model is removed, or the pass would still stop at the account.
  settled_conversation();
  ollama_.set_models({});
  const PassOutcome out = verify(h_.app(), {}, {});
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.said.starts_with("no local model for reading mail yet")) << out.said;

  // With the model back, the missing obligations table is the one thing left to fail.
  ollama_.set_models({"gemma3:4b"});
  testkit::writer_exec(h_.store(), "ALTER TABLE obligations RENAME TO gone");
  const PassOutcome failed = verify(h_.app(), {}, {});
  EXPECT_TRUE(failed.said.starts_with("could not re-check what you owe: ")) << failed.said;
  EXPECT_FALSE(failed.ok);
  // Covers both failures above: neither the missing model nor the broken table led to a chat
  // request.
  EXPECT_TRUE(ollama_.requests_to("POST", "/api/chat").empty());
}

// Needs no fake server or environment, since the step is given a store and nothing else.
TEST(AccountStep, SaysWhyThereIsNoAccount) {
  Harness h;
  EXPECT_EQ(account_step(h.store()), Result<std::string>(fail("no mail indexed yet")));
  testkit::put_mail(h.store(), {.id = "m1", .chain_id = "c1"});
  // put_mail is given no account here, so "acct" is the one it files mail under by default.
  EXPECT_EQ(account_step(h.store()), Result<std::string>("acct"));
  // A failed lookup has to read differently from an empty index, so the error carries its own
  // prefix and not "no mail indexed yet".
  testkit::writer_exec(h.store(), "ALTER TABLE mail_accounts RENAME TO gone");
  auto broken = account_step(h.store());
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("could not resolve the mailbox: ")) << broken.error();
}

}  // namespace
}  // namespace ovel::scheduler
