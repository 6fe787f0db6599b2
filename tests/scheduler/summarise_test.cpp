// The summarise pass's body: the mail model resolved, the bite as the limit,
// the outcome's words, and a store failure as the outcome.
#include "scheduler/summarise.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "localmodel/mail_model.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// Seven characters, short enough to be counted as too thin; kLong is the body that does get
// summarised.
constexpr std::string_view kThin = "Thanks.";
constexpr std::string_view kLong =
    "We agreed the supply terms for next year, the delivery dates for the first batch and the price per unit, "
    "and Ann will send the signed contract.";

class SummarisePassTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port())); }
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  // `n` conversations of one message each, the first `thin` of them too short to summarise.
  void chains(int n, int thin = 0) {
    // Two-digit padding keeps ids and times in the same order: c00 is the oldest and c19 the
    // newest. The index is also the minute of the timestamp, so `n` must not exceed 60. The thin
    // conversations come first and are therefore the oldest.
    for (int i = 0; i < n; ++i) {
      testkit::put_mail(h_.store(),
                        testkit::StoredMail{.id = fmt::format("m{:02}", i),
                                            .chain_id = fmt::format("c{:02}", i),
                                            .subject = "Supply",
                                            .body = fmt::format("{}", i < thin ? kThin : kLong),
                                            .received_at = fmt::format("2026-08-13T09:{:02}:00.000Z", i)});
    }
  }

  Harness h_;
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}, .answer = "About: supply.\nStanding: agreed.\nWaiting on: `nobody`."}};
  testkit::EnvGuard env_;
};

TEST_F(SummarisePassTest, SaysWhatItDidAndWantsMoreOnlyAtTwenty) {
  // Twenty conversations, of which c00 alone is thin.
  chains(20, 1);
  struct Case {
    std::optional<std::uint32_t> bite;
    // The last value in the braces says that more is waiting. With a bite of 5 it stays unset
    // although fifteen are left; with no bite the run handles 19 + 1 = 20 and asks to be run
    // again. The zero too thin in the first case means that c00, the oldest, was not among the
    // five taken.
    PassOutcome want;
  } cases[] = {
      {5, did("5 summarised, 0 too thin")},
      {std::nullopt, PassOutcome{"19 summarised, 1 too thin", true, true}},
  };
  for (const Case& c : cases) {
    // Clearing the mark makes all twenty wait again; otherwise the second case would start with
    // the five from the first already done.
    testkit::writer_exec(h_.store(), "UPDATE chains SET summary_through_at = NULL");
    EXPECT_EQ(summarise(h_.app(), RunContext{c.bite}, {}), c.want) << (c.bite ? *c.bite : 0);
  }
  // 19 waiting: not more.
  testkit::writer_exec(h_.store(), "UPDATE chains SET summary_through_at = NULL");
  // A conversation counts as summarised once its mark reaches its last message. Marking c19 leaves
  // 19 waiting, so the run reports 18 + 1 and no longer wants more.
  testkit::writer_exec(h_.store(), "UPDATE chains SET summary_through_at = last_message_at WHERE id = 'c19'");
  EXPECT_EQ(summarise(h_.app(), {}, {}), did("18 summarised, 1 too thin"));
}

TEST_F(SummarisePassTest, FailuresBecomeTheOutcome) {
  chains(1);
  // The server still answers but lists no models, so the refusal comes from choosing a model and
  // no chat request is sent.
  ollama_.set_models({});
  const PassOutcome none = summarise(h_.app(), {}, {});
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.said.starts_with("no local model for reading mail yet")) << none.said;
  EXPECT_TRUE(ollama_.requests_to("POST", "/api/chat").empty());

  // The model has to be back first, or the run would stop at the same refusal and not reach the
  // renamed table.
  ollama_.set_models({"gemma3:4b"});
  testkit::writer_exec(h_.store(), "ALTER TABLE chains RENAME TO chains_gone");
  const PassOutcome broken = summarise(h_.app(), {}, {});
  EXPECT_FALSE(broken.ok);
  EXPECT_TRUE(broken.said.starts_with("could not summarise: ")) << broken.said;

  Harness closed(false);
  EXPECT_EQ(summarise(closed.app(), {}, {}), declined("no index"));
}

}  // namespace
}  // namespace ovel::scheduler
