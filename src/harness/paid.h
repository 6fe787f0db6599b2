// A chat turn on a paid provider, reached through its HTTP API with the
// founder's key (the turn loop with the provider's transport) or through its
// command-line tool.
#pragma once

#include <optional>
#include <stop_token>

#include "harness/turn.h"
#include "text/result.h"

namespace ovel::harness {

// The provider's readiness first (its sentence goes out as the `error`
// event); then the model that fits the route, else the provider's default on
// the API (and on Codex); an API turn with a run id is registered for its
// length. A command-line turn gets an MCP session for its length, the
// identity, outside-text and folder notes above its conversation, and runs
// claude::stream_turn or codex::stream_turn; it is never in the run
// registry. Answers a sentence only when the road itself cannot run.
[[nodiscard]] Status run_paid(const RunParams& params, std::optional<workspace::Workspace> folder,
                              const Events& events, bool openai, std::stop_token stop = {});

}  // namespace ovel::harness
