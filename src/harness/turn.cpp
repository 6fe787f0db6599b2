/*
 * The turn is a loop over one growing conversation. run_local turns the caller's parameters into a
 * ToolContext, which steering changes on the way, and a TurnContext, which stays fixed, then hands
 * both to drive. A round of drive sends the whole conversation to the model; an answer with calls
 * goes through run_call, whose result messages the next round sends back. Events leave through
 * send as things happen, while the closing Done or the giving-up Error is sent by run_local from
 * the DriveResult.
 */
#include "harness/turn.h"

#include <fmt/format.h>

#include <algorithm>

#include "fence/fence.h"
#include "harness/delegate.h"
#include "harness/prompt.h"
#include "harness/sentences.h"
#include "model/streaming_client.h"
#include "ollama/server.h"
#include "providers/routing.h"
#include "text/unicode.h"
#include "tools/dispatch.h"
#include "usage/usage.h"

namespace ovel::harness::turn {
namespace {

using text::Json;
using Rejections = std::vector<std::pair<std::string, std::string>>;

// Two signals count: the registered run's cancel, absent when the turn has no run, and the stop
// token of the call itself.
bool cancelled(const TurnContext& cx) { return (cx.run && cx.run->cancelled()) || cx.stop.stop_requested(); }

DriveResult stopped() { return DriveResult{.stopped = true}; }

Json message(std::string_view role, std::string content) {
  return Json{{"role", role}, {"content", std::move(content)}};
}

// Matches substrings, not whole words, so an entry also hits inside a longer word; entries must be
// lower case, because only the user's text is lowered.
bool about_their_world(std::string_view user_text) {
  const std::string lower = text::to_lower(user_text);
  return std::any_of(sentence::kWorldWords.begin(), sentence::kWorldWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

// Rebuilds the assistant message that asked for the calls. An id is copied only when the call has
// one; run_call puts the same id on the result, which pairs the two.
Json tool_calls_message(const stream::Round& round) {
  Json calls = Json::array();
  for (const stream::Call& c : round.calls) {
    Json call = {{"function", {{"arguments", c.arguments}, {"name", c.name}}}};
    if (c.id) call["id"] = *c.id;
    calls.push_back(std::move(call));
  }
  return Json{{"content", round.text}, {"role", "assistant"}, {"tool_calls", std::move(calls)}};
}

// One call: its events, its outcome fenced when it brings outside content,
// and its result message cut to the budget after fencing.
void run_call(const TurnContext& cx, tools::ToolContext& tc, std::vector<Json>& conversation, const Events& events,
              const stream::Call& call, Rejections& rejections) {
  send(events, ToolStart{call.name});
  tools::Outcome outcome;
  // Without delegation a call named "delegate" falls through to the ordinary dispatch. Only
  // dispatched outcomes are fenced here, and only when they succeeded and content_of knows the
  // tool.
  if (call.name == "delegate" && cx.delegation) {
    outcome = delegate::run_delegated(cx, tc, events, call.arguments);
  } else {
    outcome = tools::dispatch_raw(cx.toolset, tc, call.name, call.arguments, cx.stop);
    if (outcome.ok)
      if (auto kind = tools::content_of(call.name))
        outcome.text = fence::outside(*kind, {{"tool", call.name}}, outcome.text);
  }
  if (!outcome.ok) rejections.emplace_back(call.name, outcome.summary);
  send(events, ToolDone{call.name, outcome.summary, outcome.ok, outcome.sources});
  // The cut comes after fencing, so the fence's own text counts towards the 6000 characters too.
  // The text is moved out here, while the event above took only the summary and sources.
  Json result = {{"role", "tool"},
                 {"tool_name", call.name},
                 {"content", budget::truncate_middle(std::move(outcome.text), kToolBudget)}};
  if (call.id) result["tool_call_id"] = *call.id;
  conversation.push_back(std::move(result));
}

}  // namespace

void send(const Events& events, StreamEvent event) {
  // An empty function would throw when called; returning early lets a turn run without a listener.
  if (!events) return;
  try {
    events(event);
  } catch (...) {
    // A window that cannot take the event does not stop the turn.
  }
}

std::size_t fold_steer(const TurnContext& cx, tools::ToolContext& tc, std::vector<Json>& conversation) {
  if (!cx.steering || !cx.run) return 0;
  std::vector<std::string> texts = cx.run->drain_steer();
  for (std::string& t : texts) {
    // The message takes a copy first; the move into founder_words must come second, or the
    // conversation would get an emptied text.
    conversation.push_back(message("user", t));
    tc.founder_words.push_back(std::move(t));
  }
  return texts.size();
}

DriveResult drive(const TurnContext& cx, tools::ToolContext& tc, std::vector<Json>& conversation,
                  const Events& events, std::span<const Json> round_tools) {
  const net::Client& client = cx.client ? *cx.client : model::streaming_client();
  bool nudged = false;
  unsigned retries = 0;
  // Rounds run from 0 to 8, nine in all. In round 8 tools_offered is false, which pushes the model
  // towards a plain answer.
  for (unsigned round = 0; round <= kMaxRounds; ++round) {
    if (cancelled(cx)) return stopped();
    fold_steer(cx, tc, conversation);
    const bool tools_offered = !round_tools.empty() && round < kMaxRounds;

    // Asked again before each vendor round, so a turn can be refused midway, after earlier rounds
    // have already run tools.
    if (const auto* api = std::get_if<stream::Api>(&cx.transport)) {
      if (auto go = usage::check_in(providers::STORE.get(), api->provider); !go) {
        send(events, Error{go.error()});
        return stopped();
      }
    }
    auto answer = stream::stream_round(
        client, cx.transport, cx.ollama_url, cx.model, conversation, events,
        tools_offered ? std::optional<std::span<const Json>>(round_tools) : std::nullopt, cx.run.get(), cx.stop);
    if (!answer) {
      if (!cancelled(cx)) send(events, Error{answer.error()});
      return stopped();
    }
    // A cancelled round still succeeds with partial text, so this check must come before the
    // answer is read; otherwise a fragment would pass for the final answer.
    if (cancelled(cx)) return stopped();

    if (answer->calls.empty()) {
      // tools_offered implies round < 8, so a nudge always has a round left to be answered in. It
      // judges the user text from the start of the turn, not later steering.
      if (tools_offered && !nudged && about_their_world(cx.user_text) && !is_honest_refusal(answer->text)) {
        nudged = true;
        conversation.push_back(message("assistant", answer->text));
        conversation.push_back(message("user", std::string(sentence::kNudge)));
        continue;
      }
      // Steering that arrived during the answer gets another round, with that answer kept as
      // context. After the ninth round there is none left, so the window is told instead.
      if (cx.steering && cx.run && cx.run->has_steer()) {
        if (round < kMaxRounds) {
          conversation.push_back(message("assistant", answer->text));
          fold_steer(cx, tc, conversation);
          continue;
        }
        send(events, ToolDone{"steer", std::string(sentence::kSteerLate), false, {}});
      }
      if (nudged) send(events, ToolDone{"check", std::string(sentence::kUnchecked), false, {}});
      // The figures are those of the last round alone, not a sum over the turn.
      return DriveResult{answer->eval_count, answer->tokens_per_second, std::move(answer->text), false, false};
    }

    if (cx.toolset.names.empty() && !cx.delegation) {
      send(events, Error{std::string(sentence::kNoTools)});
      return stopped();
    }
    // The message holding the calls has to precede their results in the conversation. A cancel
    // during the calls is acted on at the top of the next round.
    conversation.push_back(tool_calls_message(*answer));
    Rejections rejections;
    for (const stream::Call& call : answer->calls) run_call(cx, tc, conversation, events, call, rejections);
    if (auto retry = refusal_retry(rejections, retries, 1)) {
      ++retries;
      conversation.push_back(message("user", std::move(*retry)));
    }
  }
  // Reached only when the ninth round also asked for calls; its other outcomes return inside the
  // loop.
  return DriveResult{.gave_up = true};
}

void run_local(const RunParams& params, std::optional<workspace::Workspace> folder, stream::Transport transport,
               const Events& events, std::shared_ptr<control::RunHandle> run, std::stop_token stop) {
  const agents::Agent* agent = params.agent ? &*params.agent : nullptr;
  Identity identity = turn_identity(agent, params.store, params.messages);

  tools::ToolContext tc;
  tc.account = identity.account;
  tc.scopes = params.scopes;
  tc.founder_words = std::move(identity.founder_words);
  tc.folder = std::move(folder);
  tc.store = params.store;
  tc.auth = params.auth;
  tc.agent = agent;
  tc.claude_model = params.claude_model;

  TurnContext cx;
  // assemble reads tc, so the fields above are filled in first.
  cx.toolset = tools::Toolset::assemble(identity.tier, tc);
  std::vector<Json> round_tools(cx.toolset.schemas.begin(), cx.toolset.schemas.end());
  // The folder was moved into tc above, so it is tested there. The delegate schema joins
  // round_tools but not the toolset, which is why drive and run_call look at cx.delegation
  // separately.
  cx.delegation = !params.unattended && (params.store != nullptr || tc.folder.has_value());
  if (cx.delegation) round_tools.push_back(delegate::schema());

  std::vector<Json> conversation;
  conversation.reserve(params.messages.size() + 4);
  for (const ChatMessage& m : params.messages) conversation.push_back(message(m.role, m.content));
  install_shell(conversation, cx.toolset, params.store, tc.account);

  // Overwrites on each match, so the last user message wins.
  for (const ChatMessage& m : params.messages)
    if (m.role == "user") cx.user_text = m.content;

  if (std::holds_alternative<stream::Local>(transport)) ollama::wake(params.ollama_url, stop);

  cx.ollama_url = params.ollama_url;
  cx.model = params.model;
  cx.run = std::move(run);
  cx.client = &model::streaming_client();
  cx.transport = std::move(transport);
  cx.unattended = params.unattended;
  cx.steering = true;
  cx.stop = stop;

  DriveResult result = drive(cx, tc, conversation, events, round_tools);
  // When stopped is set, drive has already sent its error or the turn was cancelled. The second
  // test also drops Done when the cancel came just after the final answer.
  if (result.stopped || cancelled(cx)) return;
  if (result.gave_up) {
    send(events, Error{fmt::format(fmt::runtime(sentence::kGaveUp), kMaxRounds)});
    return;
  }
  send(events, Done{result.eval_count, result.tokens_per_second});
}

}  // namespace ovel::harness::turn
