// Reading the Claude tool's streamed JSON lines (`--output-format
// stream-json` with partial messages) one at a time, and writing a chat
// conversation as the prompt of such a run.
//
// Answer text reaches the window only through the streamed text deltas;
// tool uses and their results become tool events under the tool's name;
// the closing result line gives the token counts, or the turn's failure. A
// line that is not a JSON object of the expected types is skipped without a
// trace.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vocabulary/stream_event.h"

namespace ovel::claude {

class Parser {
 public:
  // As the latest successful result line reported them.
  std::optional<std::uint64_t> input_tokens;  // fresh plus cache-written plus cache-read
  std::optional<std::uint64_t> output_tokens;

  // One output line without its line ending; its events in order.
  std::vector<harness::StreamEvent> line(std::string_view line);

 private:
  std::unordered_map<std::string, std::string> tool_names_;  // tool-use id → tool name
};

struct Transcript {
  std::string system;      // the system messages' contents, joined by a blank line
  std::string transcript;  // "Founder: ..." / "Ovel: ..." for every other message
};

// Contents are neither changed nor trimmed; "assistant" is "Ovel", every
// other role that is not exactly "system" is "Founder".
Transcript render_transcript(std::span<const harness::ChatMessage> conversation);

}  // namespace ovel::claude
