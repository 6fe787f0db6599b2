// One chat turn: the assistant's answer to the founder's latest message,
// from a model that may call tools first. run_local prepares the turn (whom
// it acts for, the tools, the system messages) and drive runs its loop: each
// round asks the model once; an answer without tool calls ends the turn, a
// round with calls runs them one after another, appends their results and
// asks again, at most nine rounds (the ninth without tools).
//
// Around that core the loop folds in what the founder types while it runs
// (steering), pushes the model once to check when it answered a question
// about the founder's world without looking, asks once to fix rejected tool
// calls, and stops quietly when the turn is cancelled. Everything the founder
// sees goes out as StreamEvents: tokens, tool starts and ends, approval
// questions, then exactly one `done` or `error` (none when cancelled).
//
//   harness::RunParams p{...};
//   harness::turn::run_local(p, folder, stream::Local{}, events, run_handle, call.stop());
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "agents/agent.h"
#include "harness/control.h"
#include "harness/stream.h"
#include "vocabulary/stream_event.h"
#include "vocabulary/model.h"
#include "net/client.h"
#include "store/store.h"
#include "text/json.h"
#include "tools/table.h"
#include "workspace/workspace.h"

namespace ovel::auth {
class AuthState;
}

namespace ovel::harness {

// Everything a turn needs from its caller. The pointers are borrowed and
// outlive the turn; the agent is the turn's own copy.
struct RunParams {
  std::string ollama_url;
  std::string model;
  std::vector<ChatMessage> messages;
  std::vector<std::string> scopes;
  std::optional<std::string> workspace;
  std::optional<std::string> claude_model;
  std::optional<std::string> provider_model;
  std::optional<std::string> run_id;
  store::Store* store = nullptr;
  auth::AuthState* auth = nullptr;
  std::optional<agents::Agent> agent;
  bool unattended = true;  // nobody can approve a delegation
  model::Route route = model::Route::local;
};

}  // namespace ovel::harness

namespace ovel::harness::turn {

inline constexpr unsigned kMaxRounds = 8;
inline constexpr std::size_t kToolBudget = 6000;  // characters of one tool result

// What one drive reads and never changes.
struct TurnContext {
  std::string ollama_url;
  std::string model;
  std::string user_text;  // the last "user" message at turn start; empty when none
  std::shared_ptr<control::RunHandle> run;  // none when no run id was registered
  const net::Client* client = nullptr;
  stream::Transport transport = stream::Local{};
  tools::Toolset toolset;
  bool unattended = true;
  bool delegation = false;
  bool steering = true;
  std::stop_token stop;  // the call's own
};

struct DriveResult {
  std::optional<std::uint64_t> eval_count;
  std::optional<double> tokens_per_second;
  std::string text;  // the final answer; empty when the turn stopped early
  bool gave_up = false;
  bool stopped = false;  // cancelled, or an error drive already sent
};

// Runs the loop over `conversation` (appended to) with `round_tools` offered
// in every round but the ninth. Steering adds to the context's founder_words.
DriveResult drive(const TurnContext& cx, tools::ToolContext& tc, std::vector<text::Json>& conversation,
                  const Events& events, std::span<const text::Json> round_tools);

// Folds the run's waiting steering texts into the conversation (and the
// founder's words), oldest first, when steering is on; answers how many.
std::size_t fold_steer(const TurnContext& cx, tools::ToolContext& tc, std::vector<text::Json>& conversation);

// Prepares and drives one turn, then sends its `done` or `error` (nothing
// when it was cancelled or drive already reported). The caller holds the
// run's registration for as long as this runs.
void run_local(const RunParams& params, std::optional<workspace::Workspace> folder, stream::Transport transport,
               const Events& events, std::shared_ptr<control::RunHandle> run, std::stop_token stop = {});

// Sends the event; a delivery that fails is ignored.
void send(const Events& events, StreamEvent event);

}  // namespace ovel::harness::turn
