// The turn loop round by round against the scripted model server: the nudge,
// the end without tools, the ninth round, the refusal retry, steering at its
// three moments, cancel, the delegate name without delegation, the tool
// message's id, and a long fenced result cut with both fences kept.
#include <gtest/gtest.h>

#include <fstream>

#include "harness/sentences.h"
#include "turn_fixture.h"

namespace ovel::harness::testing {
namespace {

using testkit::ScriptedAnswer;

// The fixture scripts two bare answers. The first draws the nudge, so the second request ends with
// the draft as an assistant message and the nudge as a user message. The second bare answer is not
// nudged again: the turn ends with a failed "check" entry just before "done".
TEST_F(TurnTest, AWorldQuestionAnsweredBareIsNudgedOnceThenMarkedUnchecked) {
  model_.then({"Nothing is due.", {}});
  model_.then({"Still nothing.", {}});
  turn(params(ask("what is due today?")));

  ASSERT_EQ(model_.bodies().size(), 2u);
  auto users = contents(1, "user");
  EXPECT_EQ(users.back(), sentence::kNudge);
  EXPECT_EQ(contents(1, "assistant").back(), "Nothing is due.");
  auto n = names();
  // Guards the index below: with fewer than two events, n.size() - 2 would wrap round to a huge
  // unsigned number.
  ASSERT_GE(n.size(), 2u);
  EXPECT_EQ(n[n.size() - 2], "toolDone");
  EXPECT_EQ(n.back(), "done");
  auto dones = all<ToolDone>();
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_EQ(dones[0], (ToolDone{"check", std::string(sentence::kUnchecked), false, {}}));
}

// Two ways past the nudge. The refusal is written in capitals, so its match must ignore case; in
// the second turn the question stands in an assistant message, which does not count as asked by
// the user.
TEST_F(TurnTest, NoNudgeForAnHonestRefusalOrWithoutAUserMessage) {
  model_.then({"I CAN'T SEE your calendar.", {}});
  turn(params(ask("what meeting is today?")));
  EXPECT_EQ(model_.bodies().size(), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"token", "done"}));

  model_.then({"Hello.", {}});
  turn(params({{"assistant", "what is due today?"}}));
  // The server keeps the bodies of both turns, so two means one request for each turn and no nudge
  // in either.
  EXPECT_EQ(model_.bodies().size(), 2u);
}

// Calls drive directly, because an empty toolset and an empty list of round tools are needed. The
// request then has no "tools" key, and a model that calls `now` all the same gets the turn stopped
// with the kNoTools error instead of another round.
TEST_F(TurnTest, AToolCallWithoutRoundToolsEndsTheTurn) {
  model_.then({"", {{"now", Json::object()}}});
  auto cx = context(tools::Toolset{});
  tools::ToolContext tc;
  std::vector<Json> conversation{{{"role", "user"}, {"content", "hi"}}};
  auto result = turn::drive(cx, tc, conversation, recorder(), {});
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(model_.bodies().at(0).contains("tools"));
  EXPECT_EQ(all<Error>(), (std::vector<Error>{{std::string(sentence::kNoTools)}}));
}

// The model never stops calling. Requests 0 to 7 offer tools and request 8 does not, which is its
// chance to answer in words; as it calls again there, the turn ends with an error and no Done.
TEST_F(TurnTest, CallsInEveryRoundGiveEightRoundsWithToolsAndANinthWithout) {
  model_.calls_every_round("now");
  turn(params(ask("hi")));
  auto bodies = model_.bodies();
  ASSERT_EQ(bodies.size(), 9u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_TRUE(bodies[i].contains("tools")) << i;
  EXPECT_FALSE(bodies[8].contains("tools"));
  EXPECT_EQ(all<Error>(), (std::vector<Error>{{"gave up after 8 rounds of tool calls"}}));
  EXPECT_TRUE(all<Done>().empty());
}

// Both rejected calls of the first round share one retry message, a line for each. The second
// rejection, in round two, must not add another: the retry is given once in a turn.
TEST_F(TurnTest, RejectedCallsGetOneRetryMessageListingThemAll) {
  model_.then({"", {{"read_mail", Json::object()}, {"nope", Json::object()}}});
  model_.then({"", {{"nope", Json::object()}}});
  model_.then({"done", {}});
  turn(params(ask("hi")));
  ASSERT_EQ(model_.bodies().size(), 3u);
  auto retry = contents(1, "user").back();
  EXPECT_TRUE(retry.starts_with(sentence::kRetryOpening)) << retry;
  EXPECT_NE(retry.find("\n- read_mail: "), std::string::npos) << retry;
  EXPECT_NE(retry.find("\n- nope: "), std::string::npos) << retry;
  std::size_t retries = 0;
  // Request 2 carries the whole conversation so far, so counting the openings there finds a second
  // retry message wherever it was put. The bool adds 0 or 1.
  for (const auto& u : contents(2, "user")) retries += u.starts_with(sentence::kRetryOpening);
  EXPECT_EQ(retries, 1u);
}

// Drives the loop directly so that the ToolContext can be read afterwards: a steering message must
// reach founder_words as well as the conversation.
TEST_F(TurnTest, SteeringIsFoldedAtTheNextRoundAndCountsAsTheFoundersWords) {
  model_.pick([](std::size_t i, const Json&) {
    return i < 4 ? ScriptedAnswer{"", {{"now", Json::object()}}} : ScriptedAnswer{"fine", {}};
  });
  model_.on_request([this](std::size_t i, const Json&) {
    // Steers while request 3 is being served. That body has already been sent and still holds just
    // "hi"; the message first shows in request 4.
    if (i == 3) run_->steer("also check Friday");
  });
  auto cx = context(tools::Toolset::assemble(agents::Tier::corpus, {}));
  std::vector<Json> tools(cx.toolset.schemas.begin(), cx.toolset.schemas.end());
  tools::ToolContext tc;
  std::vector<Json> conversation{{{"role", "user"}, {"content", "hi"}}};
  auto result = turn::drive(cx, tc, conversation, recorder(), tools);
  EXPECT_EQ(result.text, "fine");
  ASSERT_EQ(model_.bodies().size(), 5u);
  EXPECT_EQ(contents(3, "user").size(), 1u);
  EXPECT_EQ(contents(4, "user").back(), "also check Friday");
  EXPECT_EQ(tc.founder_words, (std::vector<std::string>{"also check Friday"}));
}

// Request 2 gets an answer without calls, which would end the turn. The waiting message keeps it
// open: the answer goes into the conversation, the message after it, and request 3 is sent, four
// in all.
TEST_F(TurnTest, SteeringAfterAnAnswerRunsAnotherRoundUntilTheLast) {
  model_.pick([](std::size_t i, const Json&) {
    return i < 2 ? ScriptedAnswer{"", {{"now", Json::object()}}} : ScriptedAnswer{"answer", {}};
  });
  model_.on_request([this](std::size_t i, const Json&) {
    if (i == 2) run_->steer("one more thing");
  });
  turn(params(ask("hi")));
  ASSERT_EQ(model_.bodies().size(), 4u);
  EXPECT_EQ(contents(3, "assistant").back(), "answer");
  EXPECT_EQ(contents(3, "user").back(), "one more thing");
  EXPECT_EQ(names().back(), "done");
}

// Index 8 is the ninth and last round, so no request is left to carry the message. The turn
// reports it as a failed "steer" entry, still ends with "done", and leaves the message in the
// run's queue.
TEST_F(TurnTest, SteeringAfterTheNinthRoundStaysQueued) {
  model_.pick([](std::size_t i, const Json&) {
    return i < 8 ? ScriptedAnswer{"", {{"now", Json::object()}}} : ScriptedAnswer{"last", {}};
  });
  model_.on_request([this](std::size_t i, const Json&) {
    if (i == 8) run_->steer("too late");
  });
  turn(params(ask("hi")));
  EXPECT_EQ(model_.bodies().size(), 9u);
  auto dones = all<ToolDone>();
  ASSERT_FALSE(dones.empty());
  EXPECT_EQ(dones.back(), (ToolDone{"steer", std::string(sentence::kSteerLate), false, {}}));
  EXPECT_EQ(names().back(), "done");
  EXPECT_TRUE(run_->has_steer());
}

// Without the cancel this script would run to nine requests and end in an Error. Cancelling during
// request 1 stops it after two, and silently.
TEST_F(TurnTest, ACancelledTurnSendsNeitherDoneNorError) {
  model_.calls_every_round("now");
  model_.on_request([this](std::size_t i, const Json&) {
    if (i == 1) run_->cancel();
  });
  turn(params(ask("hi")));
  EXPECT_EQ(model_.bodies().size(), 2u);
  EXPECT_TRUE(all<Done>().empty());
  EXPECT_TRUE(all<Error>().empty());
}

TEST_F(TurnTest, DelegateWithoutDelegationIsTheDispatchersRefusalAndToolMessagesCarryNoIdLocally) {
  model_.then({"", {{"delegate", Json{{"task", "x"}}}}});
  model_.then({"ok", {}});
  RunParams p = params(ask("hi"));
  p.unattended = true;  // nobody could approve: no delegation
  turn(p);
  ASSERT_EQ(model_.bodies().size(), 2u);
  for (const auto& name : tool_names(model_.bodies()[0])) EXPECT_NE(name, "delegate");
  auto dones = all<ToolDone>();
  ASSERT_EQ(dones.size(), 1u);
  EXPECT_FALSE(dones[0].ok);
  EXPECT_EQ(dones[0].summary, "`delegate` is not available to this agent (tier `pipeline`)");
  const Json sent = messages(1);
  // Counted from the end: the last message is the retry, the one before it the refused call's
  // result.
  const Json tool = sent[sent.size() - 2];  // the retry message follows it
  EXPECT_EQ(tool["role"], "tool");
  EXPECT_EQ(tool["tool_name"], "delegate");
  EXPECT_FALSE(tool.contains("tool_call_id"));
}

TEST_F(TurnTest, ALongFencedResultIsCutWithBothFenceLinesKept) {
  {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool reads it.
    std::ofstream(dir_ / "big.txt") << std::string(10000, 'x');
  }
  auto folder = workspace::Workspace::open(dir_.path().string());
  ASSERT_TRUE(folder) << folder.error();
  model_.then({"", {{"read_file", Json{{"path", "big.txt"}}}}});
  model_.then({"read it", {}});
  turn(params(ask("hi")), std::move(*folder));
  ASSERT_EQ(model_.bodies().size(), 2u);
  const std::string content = messages(1).back()["content"].get<std::string>();
  EXPECT_TRUE(content.starts_with("<<<OUTSIDE")) << content.substr(0, 80);
  // Takes the last line alone, so the closing fence must come after the cut. Without any newline,
  // npos + 1 is 0 and the whole content is searched.
  EXPECT_NE(content.substr(content.rfind('\n') + 1).find("<<<END"), std::string::npos);
  EXPECT_NE(content.find("characters trimmed to fit"), std::string::npos);
  // The file alone has 10000 characters, so more than 3800 of them must have gone, with both
  // fences and the trimming note counted in the size.
  EXPECT_LT(content.size(), 6200u);
}

}  // namespace
}  // namespace ovel::harness::testing
