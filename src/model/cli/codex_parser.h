// Reading the Codex tool's JSON event lines (`exec --json`) one at a time.
//
// Each line gives at most one event for the window (answer text as it
// grows, a tool starting or done, the end of the turn, its failure) and adds
// to what the caller reads once the tool has exited: the answer, the token
// counts, the failure of the turn and the last error line. A line that is
// not a JSON object of the expected types is skipped without a trace.
//
// Agent messages arrive as updates that each carry the whole text so far;
// only the part not yet sent goes out, so a long answer costs the length of
// its new part per line, never the whole text again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vocabulary/stream_event.h"

namespace ovel::codex {

// The fields of an item line that the parser reads.
struct Item {
  std::string id;
  std::string type;
  std::optional<std::string> text;
  std::optional<std::string> status;
  std::optional<std::int64_t> exit_code;
  std::optional<std::string> tool;
  std::optional<std::string> command;
};

class Parser {
 public:
  // The answer: the completed agent messages' texts joined by a blank line.
  std::string text;
  std::optional<std::uint64_t> input_tokens;  // from the completed turn's usage
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::string> failed;      // the failure text of a failed turn
  std::optional<std::string> last_error;  // the message of the latest error line
  bool streamed = false;                  // any text sent as a token yet
  bool finished = false;                  // a completed or failed turn was read

  // One output line without its line ending; zero or one event.
  std::vector<harness::StreamEvent> line(std::string_view line);

  // The part of an agent message's text not sent yet, as a token (after a
  // blank line when an earlier message was streamed); none when there is
  // nothing new, or when the text is shorter than what was sent or would be
  // cut inside a character (then nothing is recorded).
  std::optional<harness::Token> text_delta(const Item& item);

 private:
  std::unordered_map<std::string, std::size_t> sent_;  // item id → bytes of its text sent
};

}  // namespace ovel::codex
