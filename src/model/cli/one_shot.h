// One-shot answers through the founder's own command-line tools: the Claude
// tool in print mode with JSON output, and the Codex tool's `exec` with JSON
// event lines. Each call runs one child process, bounded by
// tools::tuning().one_shot (180 s) from its start, and ends the child's
// whole process group when the call is stopped or runs out of time. Neither
// tool may use a tool or stop to ask for an approval.
//
// Claude gets the prompt as an argument and the null device as standard
// input (an inherited pipe from a service manager would stall it); a prompt
// past the system's limit for one argument fails to start, with the start
// sentence. Codex reads the prompt from standard input; the prompt is fed
// while both output streams are drained, so a tool that writes first and
// reads later cannot stall the call.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/model.h"

namespace ovel::model {

// What the Claude tool's JSON result says. Text that is not JSON is the
// answer as it stands, without counts or error.
struct ClaudeReading {
  std::string text;
  std::optional<std::uint64_t> input_tokens;  // fresh + cache written + cache read, when `usage` is there
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::string> error;  // the tool reported its own failure
  friend bool operator==(const ClaudeReading&, const ClaudeReading&) = default;
};

// -p PROMPT, the no-tools words, --output-format json, then
// --append-system-prompt SYSTEM when there is a system prompt (an empty one
// too) and --model MODEL when one is named.
std::vector<std::string> claude_args(const Request& request);

// The words that let a one-shot run use no tool at all and never ask.
const std::vector<std::string>& claude_no_tools_args();

ClaudeReading read_claude_json(std::string_view output);

// The request's model must already be settled (a "claude-" name, or none for
// the tool's default). Working folder: HOME, "/" when unset or not text.
[[nodiscard]] std::expected<Completion, ModelError> claude(const Request& request, std::stop_token stop = {});

}  // namespace ovel::model

namespace ovel::codex {

// `model` is the settled one ("gpt-..."); the request's prompt and system
// prompt are read. Working folder of the tool: a new empty folder that only
// this user may enter, removed when the call ends, so that nothing of the
// founder's lies at hand for the prompt, which carries mail, to point at.
// Without one the call fails with the start sentence and runs nothing.
[[nodiscard]] std::expected<model::Completion, model::ModelError> one_shot(const model::Request& request,
                                                                           std::string_view model,
                                                                           std::stop_token stop = {});

}  // namespace ovel::codex
