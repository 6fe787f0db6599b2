// The triage pass's body: the owner first, the ball re-derived, the model
// resolved, the bite as the limit, and every failure as the outcome.
#include "scheduler/triage.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "localmodel/mail_model.h"
#include "store/mail/owner.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

class TriagePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port()));
    // Twenty conversations are more than the twelve one run reads, so a full run always leaves
    // some behind. Each holds a single receipt, and the ids and times rise together.
    for (int i = 0; i < 20; ++i) {
      testkit::put_mail(h_.store(), testkit::StoredMail{.id = fmt::format("m{:02}", i),
                                                        .chain_id = fmt::format("c{:02}", i),
                                                        .from_email = "receipts@shop.example",
                                                        .subject = "Receipt",
                                                        .snippet = "ok",
                                                        .received_at = fmt::format("2026-08-13T09:{:02}:00.000Z", i),
                                                        .noise_class = "transactional"});
    }
    // Two obligations whose ball is wrong for the founder's address.
    testkit::writer_exec(h_.store(),
                         "INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                         "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, last_seen_at) VALUES "
                         "('o1', 'acct', 'c00', 'Pay', 'Pay', 'm00', 'me@founder.example', 'them', 0.9, 'x', 'x'), "
                         "('o2', 'acct', 'c01', 'Send', 'Send', 'm01', 'ann@partner.example', 'me', 0.9, 'x', 'x')");
  }
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  // ASSERT_TRUE leaves the function with a bare return, so this helper has to return void.
  void own_address() { ASSERT_TRUE(store::add_owner_alias(h_.store(), "me@founder.example")); }
  // The inner query sorts by id, so the text reads o1 then o2: "them me" is the state SetUp
  // writes, and "me them" is the state after the ball has been re-derived.
  std::string balls() {
    return testkit::read_text(h_.store(), "SELECT group_concat(ball_in_court, ' ') FROM (SELECT * FROM obligations "
                                          "ORDER BY id)");
  }

  Harness h_;
  // An empty JSON list means the model found no obligation, which is why the tests that reach it
  // expect 0 kept.
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = "[]"}};
  testkit::EnvGuard env_;
};

// The number read is the smaller of the bite and twelve: 3 gives 3, 20 gives 12, and no bite gives
// 12. More is reported when twelve were read, and not for a bite of 3, although seventeen
// conversations are then still unread.
TEST_F(TriagePassTest, TheBiteLimitsTheRunBelowTwelve) {
  own_address();
  struct Case {
    std::optional<std::uint32_t> bite;
    PassOutcome want;
  } cases[] = {
      {3, did("0 kept of 3")},
      {12, PassOutcome{"0 kept of 12, more to read", true, true}},
      {20, PassOutcome{"0 kept of 12, more to read", true, true}},
      {std::nullopt, PassOutcome{"0 kept of 12, more to read", true, true}},
  };
  for (const Case& c : cases) {
    // Makes all twenty unread again, so one case does not shrink the next.
    testkit::writer_exec(h_.store(), "UPDATE chains SET extracted_through_at = NULL");
    EXPECT_EQ(triage(h_.app(), RunContext{c.bite}, {}), c.want) << (c.bite ? *c.bite : 0);
  }
  // o1 is owed by the founder's address, so its ball becomes 'me'; o2 is owed by Ann, so its ball
  // becomes 'them'.
  EXPECT_EQ(balls(), "me them");
}

TEST_F(TriagePassTest, NoOwnAddressMeansNoRun) {
  EXPECT_EQ(triage(h_.app(), {}, {}), declined("no mailbox connected, so Ovel does not know your own address yet"));
  // The balls keep their seeded values, because without an address there is nothing to compare
  // owed_by with.
  EXPECT_EQ(balls(), "them me");
  // No request of any kind was made, so the refusal comes before the model is looked for.
  EXPECT_TRUE(ollama_.requests().empty());
}

TEST_F(TriagePassTest, WithoutAMailModelTheBallIsStillReDerivedFirst) {
  own_address();
  ollama_.set_models({});
  ::testing::internal::CaptureStderr();
  const PassOutcome out = triage(h_.app(), {}, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The count covers rows that changed, here both. It goes to stderr and not into the outcome, so
  // the test captures the stream around the call.
  EXPECT_NE(err.find("re-derived whose move for 2 obligation(s)\n"), std::string::npos) << err;
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.said.starts_with("no local model for reading mail yet")) << out.said;
  // The corrected balls stay in the store even though the pass itself ends as a failure.
  EXPECT_EQ(balls(), "me them");
  EXPECT_TRUE(ollama_.requests_to("POST", "/api/chat").empty());
}

TEST_F(TriagePassTest, StoreFailuresBecomeTheOutcome) {
  own_address();
  // The owner's address and the obligations can still be read, so the run gets as far as the
  // conversations before it fails.
  testkit::writer_exec(h_.store(), "ALTER TABLE chains RENAME TO chains_gone");
  EXPECT_EQ(triage(h_.app(), {}, {}), declined("could not read your conversations: no such table: chains"));
  // chains is still missing at this point, yet the message is now about the owner, which shows
  // that the owner is read first.
  testkit::writer_exec(h_.store(), "ALTER TABLE mail_accounts RENAME TO accounts_gone");
  const PassOutcome out = triage(h_.app(), {}, {});
  EXPECT_TRUE(out.said.starts_with("could not read who you are: ")) << out.said;
  EXPECT_FALSE(out.ok);
}

TEST_F(TriagePassTest, AClosedIndexIsNoIndex) {
  Harness closed(false);
  EXPECT_EQ(triage(closed.app(), {}, {}), declined("no index"));
}

}  // namespace
}  // namespace ovel::scheduler
