// The prepare pass's body: the index, the account, the founder's addresses,
// the local model, then one drafting run, and every failure as the outcome;
// and the model call it hands the run.
#include "scheduler/prepare.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "localmodel/mail_model.h"
#include "store/settings.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

class PreparePassTest : public ::testing::Test {
 protected:
  // The fake server's port is known only once it is running, so the address goes into OLLAMA_HOST
  // here, and prepare(), which is given no address, finds the server through it.
  void SetUp() override { env_.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama_.port())); }
  // TearDown runs before the members are destroyed, so the wait of up to 10 seconds happens while
  // the fake server and the store still exist.
  void TearDown() override { localmodel::settle(std::chrono::seconds(10)); }
  // Writes an open obligation on chain c1 with the ball on 'me', so it counts as waiting on the
  // founder. `message` need not name stored mail, which lets a test point at missing evidence.
  // Both arguments are pasted straight into the SQL text, so neither may contain a single quote.
  void owed(std::string_view id, std::string_view message) {
    testkit::writer_exec(h_.store(),
                         fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, "
                                     "evidence_message_id, owed_by, ball_in_court, confidence, first_seen_at, "
                                     "last_seen_at) VALUES ('{}', 'acct', 'c1', 'Send the signed contract', "
                                     "'Could you send me the signed contract?', '{}', 'me@founder.example', 'me', "
                                     "0.9, 'x', 'x')",
                                     id, message));
  }

  Harness h_;
  testkit::FakeOllama ollama_{
      {.models = {"gemma3:4b"},
       .answer = R"({"body": "Hi Ann, the signed contract is attached here for you, as promised.", "note": "Attach it."})"}};
  testkit::EnvGuard env_;
};

TEST_F(PreparePassTest, DraftsWhatWaitsOnTheFounder) {
  testkit::put_mail(h_.store(), {.id = "m1", .chain_id = "c1", .body = "Could you send me the signed contract?"});
  ASSERT_TRUE(store::sync_set(h_.store(), "owner.emails", "me@founder.example"));
  owed("o1", "m1");
  owed("o2", "gone-1");  // evidence no longer in the index
  owed("o3", "gone-2");
  // o2 and o3 count towards the three waiting, yet with their evidence gone they are not drafted,
  // unchanged or retired, so the first three numbers do not add up to the last.
  EXPECT_EQ(prepare(h_.app(), {}, {}), did("1 drafted, 0 unchanged, 0 retired of 3 waiting on you"));
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT state || ' ' || to_email || ' ' || model FROM prepared_drafts"),
            "prepared ann@partner.example gemma3:4b");
  // The same store is used again: o1 already has its draft, so it moves from drafted to unchanged.
  EXPECT_EQ(prepare(h_.app(), {}, {}), did("0 drafted, 1 unchanged, 0 retired of 3 waiting on you"));
}

TEST_F(PreparePassTest, SaysWhyItDidNotRun) {
  Harness closed(false);
  EXPECT_EQ(prepare(closed.app(), {}, {}), declined("no index"));
  EXPECT_EQ(prepare(h_.app(), {}, {}), declined("no mail indexed yet"));

  testkit::put_mail(h_.store(), {.id = "m1", .chain_id = "c1", .body = "Could you send me the signed contract?"});
  EXPECT_EQ(prepare(h_.app(), {}, {}), declined("Ovel does not know your own address yet"));
  // The missing address has to stop the pass before it looks for a model, so not even the model
  // list has been asked for by now.
  EXPECT_TRUE(ollama_.requests_to("GET", "/api/tags").empty());

  ASSERT_TRUE(store::sync_set(h_.store(), "owner.emails", "me@founder.example"));
  // An empty queue is a successful outcome, unlike the refusals above.
  EXPECT_EQ(prepare(h_.app(), {}, {}), did("nothing waiting on you to draft for"));

  owed("o1", "m1");
  // An obligation has to be waiting first, or the pass would stop at "nothing waiting" and not
  // report the missing table.
  testkit::writer_exec(h_.store(), "ALTER TABLE prepared_drafts RENAME TO gone");
  const PassOutcome failed = prepare(h_.app(), {}, {});
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.said.starts_with("could not prepare drafts: ")) << failed.said;
  EXPECT_TRUE(ollama_.requests_to("POST", "/api/chat").empty());
}

TEST_F(PreparePassTest, TheModelCallNamesTheResolvedModel) {
  const prepared::ModelCall call = local_model_call(ollama_.base_url(), "gemma3:4b");
  model::Request request = prepared::draft_request("Hello");
  // The request arrives naming another model; the call must replace that with the model it was
  // built for, as the body sent shows.
  request.model = "someone-else:1b";
  auto answer = call(request, {});
  ASSERT_TRUE(answer) << answer.error().message;
  const auto sent = ollama_.requests_to("POST", "/api/chat");
  ASSERT_EQ(sent.size(), 1u);
  const text::Json body = *text::parse_json(sent[0].body);
  EXPECT_EQ(body["model"], "gemma3:4b");
  // The two sizes are read from the body the server received, which shows that the limits set by
  // draft_request survive the trip.
  EXPECT_EQ(body["options"]["num_ctx"], 16384);
  EXPECT_EQ(body["options"]["num_predict"], 700);
}

}  // namespace
}  // namespace ovel::scheduler
