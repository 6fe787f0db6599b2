// Delegation inside a turn: the task and run refusals, the approval in its
// four endings (approved, declined, the wait running out, a cancel), the
// helper's own conversation and tools, and what it gives back.
#include "harness/delegate.h"

#include <gtest/gtest.h>

#include <thread>

#include "harness/sentences.h"
#include "turn_fixture.h"

namespace ovel::harness::testing {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedAnswer;

bool is_helper(const Json& body) { return body["messages"][0]["content"] == sentence::kHelperPrompt; }

class Delegation : public TurnTest {
 protected:
  // A turn whose model delegates `args` once and then answers; the helper
  // answers `helper`.
  void delegating(Json args, ScriptedAnswer helper = {"the helper's result", {}}) {
    // The asked flag lives inside the picker, so it lasts from one request to the next and starts
    // afresh with each call of delegating(). Without it the turn's model would delegate again on
    // every round and never reach its answer.
    model_.pick([args, helper, asked = false](std::size_t, const Json& body) mutable {
      if (is_helper(body)) return helper;
      if (!asked) {
        asked = true;
        return ScriptedAnswer{"", {{"delegate", args}}};
      }
      return ScriptedAnswer{"all done", {}};
    });
  }
  // Answers the approval question, once it is asked, with `yes`.
  std::jthread answer_approval(bool yes, bool cancel_first = false) {
    // turn() blocks while the question is open, so the answer has to come from another thread,
    // started beforehand. It looks every 5 ms and leaves after one answer, or when the jthread is
    // destroyed and asks it to stop.
    return std::jthread([this, yes, cancel_first](std::stop_token stop) {
      while (!stop.stop_requested()) {
        auto asked = all<ApprovalRequired>();
        if (!asked.empty()) {
          // The cancel comes before the answer, so the approval that follows finds a run that is
          // already cancelled.
          if (cancel_first) run_->cancel();
          run_->resolve_approval(asked[0].call_id, yes);
          return;
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  ToolDone delegate_done() {
    for (const ToolDone& d : all<ToolDone>())
      if (d.name == "delegate") return d;
    // ASSERT cannot be used in a function that returns a value, so a missing event is recorded as
    // a failure and an empty ToolDone is returned.
    ADD_FAILURE() << "no delegate toolDone";
    return {};
  }
};

TEST_F(Delegation, ATaskThatIsNoTextIsRefusedWithoutAskingApproval) {
  // A number, a null and a text of blanks only: each is refused before any question is put to the
  // user.
  for (Json task : {Json(5), Json(nullptr), Json("   ")}) {
    events_.clear();
    delegating(Json{{"task", task}});
    turn(params(ask("hi")));
    EXPECT_TRUE(all<ApprovalRequired>().empty());
    EXPECT_EQ(delegate_done().summary, sentence::kNeedsTask) << task.dump();
  }
}

TEST_F(Delegation, WithoutARunNothingIsApproved) {
  // Without a run there is nothing to hold the question, so the call is refused straight away and
  // no question is shown.
  run_ = nullptr;
  delegating(Json{{"task", "sum up"}});
  turn(params(ask("hi")));
  EXPECT_TRUE(all<ApprovalRequired>().empty());
  EXPECT_EQ(delegate_done().summary, sentence::kNotApproved);
}

TEST_F(Delegation, AnApprovedHelperRunsAloneAndItsAnswerComesBack) {
  // The blanks around the task are there to be trimmed, both in the question and in what the
  // helper is sent.
  delegating(Json{{"task", "  sum up the week  "}}, {"Three things happened.\nMore.", {}});
  auto approver = answer_approval(true);
  turn(params(ask("hi")));
  approver.join();

  auto asked = all<ApprovalRequired>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].tool, "delegate");
  EXPECT_EQ(asked[0].prompt, "Let Ovel delegate this to a helper?\n\nsum up the week");
  EXPECT_EQ(asked[0].call_id.size(), 36u);

  auto bodies = model_.bodies();
  // Request 0 is the turn that delegates, 1 is the helper, and 2 is the turn again with the
  // helper's result.
  ASSERT_EQ(bodies.size(), 3u);
  ASSERT_TRUE(is_helper(bodies[1]));
  const Json helper = bodies[1]["messages"];
  EXPECT_EQ(helper[1]["content"], sentence::kToolRuleWorld);
  EXPECT_EQ(helper[2]["content"], sentence::kIdentityRule);
  EXPECT_EQ(helper[3]["content"], sentence::kOutsideRule);
  EXPECT_EQ(helper[4]["content"], sentence::kMemoryRule);
  EXPECT_EQ(helper[5]["role"], "user");
  EXPECT_EQ(helper[5]["content"], "sum up the week");
  auto names = tool_names(bodies[1]);
  EXPECT_FALSE(names.empty());
  // The helper is not offered delegate, so it cannot start a helper of its own.
  EXPECT_EQ(std::count(names.begin(), names.end(), "delegate"), 0);
  const auto turn_tools = tool_names(bodies[0]);
  EXPECT_EQ(std::count(turn_tools.begin(), turn_tools.end(), "delegate"), 1);

  // Only the delegating turn's own text reached the window.
  std::string tokens;
  for (const Token& t : all<Token>()) tokens += t.text;
  EXPECT_EQ(tokens, "all done");
  // The summary keeps only the first line of the helper's answer, while the turn's model gets the
  // whole of it, as the next check shows.
  EXPECT_EQ(delegate_done(), (ToolDone{"delegate", "delegated: Three things happened.", true, {}}));
  EXPECT_EQ(bodies[2]["messages"].back()["content"], "Three things happened.\nMore.");
}

TEST_F(Delegation, ADeclinedDelegationIsARejectedCall) {
  delegating(Json{{"task", "sum up"}});
  auto approver = answer_approval(false);
  turn(params(ask("hi")));
  approver.join();
  EXPECT_EQ(delegate_done().summary, sentence::kNotApproved);
  auto bodies = model_.bodies();
  // The delegating request and the one after the refusal; no helper was asked.
  ASSERT_EQ(bodies.size(), 2u);
  const std::string retry = bodies[1]["messages"].back()["content"];
  EXPECT_NE(retry.find(std::string("\n- delegate: ") + std::string(sentence::kNotApproved)), std::string::npos);
}

TEST_F(Delegation, AnUnansweredQuestionRunsOut) {
  // Shortens the wait to 50 ms for this case. Nobody answers, and the turn must still go on to its
  // end.
  delegate::ScopedApprovalWait quick(50ms);
  delegating(Json{{"task", "sum up"}});
  turn(params(ask("hi")));
  EXPECT_EQ(delegate_done().summary, sentence::kNotApproved);
  EXPECT_EQ(names().back(), "done");
}

TEST_F(Delegation, ACancelWakesTheQuestionAtOnceAndThenApprovingChangesNothing) {
  delegating(Json{{"task", "sum up"}});
  auto approver = answer_approval(true, /*cancel_first=*/true);
  const auto began = std::chrono::steady_clock::now();
  turn(params(ask("hi")));
  approver.join();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_EQ(delegate_done().summary, sentence::kNotApproved);
  EXPECT_EQ(model_.bodies().size(), 1u);  // no helper, and the cancelled turn asks nothing more
  EXPECT_TRUE(all<Done>().empty());
  EXPECT_TRUE(all<Error>().empty());
}

TEST_F(Delegation, TheHelperNeverReachesAboveTheDelegatingTier) {
  agents::Agent corpus_agent;
  corpus_agent.tier = agents::Tier::corpus;
  corpus_agent.account = "acct";
  // The model asks for a higher tier than its agent has. The helper stays at the agent's own: it
  // can read mail but gets no fetch_url.
  delegating(Json{{"task", "look it up"}, {"tier", "pipeline"}});
  auto approver = answer_approval(true);
  RunParams p = params(ask("hi"));
  p.agent = corpus_agent;
  turn(p);
  approver.join();
  auto bodies = model_.bodies();
  ASSERT_GE(bodies.size(), 2u);
  ASSERT_TRUE(is_helper(bodies[1]));
  auto names = tool_names(bodies[1]);
  EXPECT_EQ(std::count(names.begin(), names.end(), "fetch_url"), 0);  // a reach tool
  EXPECT_EQ(std::count(names.begin(), names.end(), "read_mail"), 1);
}

TEST_F(Delegation, AHelperThatGivesUpOrSaysNothingIsRefused) {
  // This helper always answers with a tool call and never with text, so only the limit on its
  // rounds ends it, after the nine requests counted below.
  delegating(Json{{"task", "loop"}}, {"", {{"now", Json::object()}}});
  {
    auto approver = answer_approval(true);
    turn(params(ask("hi")));
  }
  EXPECT_EQ(delegate_done().summary, sentence::kHelperGaveUp);
  std::size_t helper_rounds = 0;
  for (const Json& b : model_.bodies()) helper_rounds += is_helper(b);
  EXPECT_EQ(helper_rounds, 9u);

  // Without this the approver would find the first question still in the list and answer its old
  // call_id, leaving the new one open.
  events_.clear();
  delegating(Json{{"task", "quiet"}}, {"   ", {}});
  {
    auto approver = answer_approval(true);
    turn(params(ask("hi")));
  }
  EXPECT_EQ(delegate_done().summary, sentence::kHelperNothing);
}

}  // namespace
}  // namespace ovel::harness::testing
