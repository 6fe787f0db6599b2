// One quest run of a command-line model tool, inside the quest's folder:
// the argument lists, what goes to standard input, the limit, and the
// streamed output read line by line into StreamEvents for the run's sink.
//
// The child leads its own group, dies with the program, gets no MCP server
// or token, and is ended as a whole group on the limit or the founder's
// abort. Standard error is drained while standard output is parsed (its
// first 64 KiB kept for the failure sentences).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "vocabulary/stream_event.h"

namespace ovel::quests {

using Events = std::function<void(const harness::StreamEvent&)>;

struct ToolRun {
  enum class End { normal, failed, timed_out, stopped };
  End end = End::normal;
  std::string error;  // the sentence of a failed run
};

// The Claude tool: the transcript as its -p argument, standard input empty.
ToolRun run_claude(const std::filesystem::path& folder, std::span<const harness::ChatMessage> messages,
                   const std::optional<std::string>& model, const Events& events, std::chrono::milliseconds limit,
                   std::stop_token stop);

// The Codex tool: codex::turn_args isolated and without an MCP server, the
// transcript on standard input.
ToolRun run_codex(const std::filesystem::path& folder, std::span<const harness::ChatMessage> messages,
                  const std::string& model, const Events& events, std::chrono::milliseconds limit,
                  std::stop_token stop);

}  // namespace ovel::quests
