// The eras pass's body: the index, the account and the local model steps,
// then one eras run, and each of its endings as the outcome.
#include "scheduler/eras.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "scheduler/frame.h"
#include "localmodel/mail_model.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// The members are destroyed in reverse order: the environment guard first, then the server its
// variable points to, then the store.
class ErasPassBodyTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port())); }
  // TearDown runs before the members are destroyed, so the local model is settled while the fake
  // server and the store still exist.
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  // `n` summarised conversations c0.. (c0 the oldest).
  void summarised(int n) {
    // `i` becomes the minute of the time, so `n` must not go above 60. The summary runs through
    // the same moment as the chain's only message, which leaves no mail outside it.
    for (int i = 0; i < n; ++i) {
      const std::string at = fmt::format("2026-08-13T09:{:02}:00.000Z", i);
      testkit::put_mail(h_.store(), {.id = fmt::format("m{}", i), .chain_id = fmt::format("c{}", i), .received_at = at});
      testkit::writer_exec(h_.store(), fmt::format("UPDATE chains SET summary = 'About: x.', summary_through_at = '{}' "
                                                   "WHERE id = 'c{}'", at, i));
    }
  }
  std::size_t calls() { return ollama_.requests_to("POST", "/api/chat").size(); }

  Harness h_;
  testkit::FakeOllama ollama_{{.models = {"gemma3:4b"}}};
  testkit::EnvGuard env_;
};

TEST_F(ErasPassBodyTest, SaysWhatWasPlacedAndWantsMoreAfterAFullBatch) {
  Harness closed(false);
  EXPECT_EQ(eras(closed.app(), {}, {}), declined("no index"));
  EXPECT_EQ(eras(h_.app(), {}, {}), declined("no mail indexed yet"));
  // The run-now command finds the body in the dispatch table.
  EXPECT_EQ(force(h_.app(), Pass::eras), "no mail indexed yet");
  // This conversation has no summary, so it does not count as something to place. The call count
  // below proves that the model was not even asked.
  testkit::put_mail(h_.store(), {.id = "m-plain", .chain_id = "plain"});
  EXPECT_EQ(eras(h_.app(), {}, {}), did("nothing new to place"));
  EXPECT_EQ(calls(), 0u);

  summarised(15);
  // C1 to C3 are positions within the batch and N1 is a key the answer itself defines. That lets
  // the same answer serve two runs, each placing three different conversations.
  ollama_.set_answer(R"({"new":[{"key":"N1","kind":"project","subject":"Supply","title":"The supply deal"}],)"
                     R"("assign":[{"conversation":"C1","phase":"N1"},{"conversation":"C2","phase":"N1"},)"
                     R"({"conversation":"C3","phase":"N1"}]})");
  // Three placed and five in none make a batch of eight out of the fifteen. A full batch sets
  // `more`, and the seven left over go to the next run.
  EXPECT_EQ(eras(h_.app(), {}, {}), (PassOutcome{"3 conversations placed, 1 new phases, 5 in none", true, true}));
  // Seven left: the batch is not full. The answer's new phase is the open
  // one now, so the same subject joins it.
  EXPECT_EQ(eras(h_.app(), {}, {}), did("3 conversations placed, 0 new phases, 4 in none"));
  // One era with six pieces of evidence: three from each run, under the same phase.
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT COUNT(DISTINCT era_id) || ' ' || COUNT(*) FROM era_evidence"), "1 6");
  // Nine of the fifteen ended in no phase, and they are not offered again. Otherwise every run
  // would ask the model about the same conversations.
  EXPECT_EQ(eras(h_.app(), {}, {}), did("nothing new to place"));
}

TEST_F(ErasPassBodyTest, FailuresBecomeTheOutcome) {
  // One conversation is enough for all the failures, because a failed run leaves it waiting. Had
  // the first one used it up, the next would say "nothing new to place".
  summarised(1);
  ollama_.set_answer("no idea");
  EXPECT_EQ(eras(h_.app(), {}, {}), declined("the model answered in a shape Ovel cannot read"));

  ollama_.reply("POST", "/api/chat", {.status = 404, .body = R"({"error":"model 'gemma3:4b' not found"})"});
  const PassOutcome gone = eras(h_.app(), {}, {});
  EXPECT_FALSE(gone.ok);
  EXPECT_TRUE(gone.said.starts_with("could not place conversations: ")) << gone.said;

  // With no model installed the run ends earlier and with its own sentence, although the 404 reply
  // is still set for the chat request.
  ollama_.set_models({});
  const PassOutcome none = eras(h_.app(), {}, {});
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.said.starts_with("no local model for reading mail yet")) << none.said;

  // The model has to be listed again, or the run would stop at the missing model as before.
  ollama_.set_models({"gemma3:4b"});
  testkit::writer_exec(h_.store(), "ALTER TABLE era_considered RENAME TO gone");
  const PassOutcome broken = eras(h_.app(), {}, {});
  EXPECT_FALSE(broken.ok);
  EXPECT_TRUE(broken.said.starts_with("could not place conversations: ")) << broken.said;
  // None of the failed runs left a placement behind.
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT COUNT(*) FROM era_evidence"), "0");
}

}  // namespace
}  // namespace ovel::scheduler
