// The Claude stream-line reader and the transcript of a conversation.
#include "model/cli/claude_parser.h"

#include <fmt/format.h>

#include "model/cli/line_json.h"
#include "model/cli/sentences.h"

namespace ovel::claude {

namespace {

using text::Json;
namespace sentence = cli::sentence;

struct Block {
  std::string type;
  std::string id;
  std::string name;
  std::string tool_use_id;
  bool is_error = false;
};

struct Usage {
  std::optional<std::uint64_t> input, output, cache_creation, cache_read;
};

struct Line {
  std::string type;
  std::optional<std::vector<Block>> content;  // present when the line has a message
  std::optional<std::string> delta_text;      // a text delta of a content block, when that is what it is
  std::optional<std::string> result;
  bool is_error = false;
  std::optional<Usage> usage;
};

// Reads the whole line before judging it: the reader notes a value of the wrong type in r.bad,
// which is tested once at the end. One bad field therefore drops the line, even a field that its
// type of line makes no use of.
std::optional<Line> read_line(std::string_view raw) {
  auto parsed = cli::parse_object(raw);
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  cli::LineReader r;
  Line line;
  line.type = r.text_or_empty(j, "type");
  if (const Json* message = r.object(j, "message", true)) {
    std::vector<Block> blocks;
    if (const Json* content = r.array(*message, "content", false)) {
      for (const Json& b : *content) {
        // The fields below can only be read from an object, so any other element gives up the line
        // at once.
        if (!b.is_object()) return std::nullopt;
        blocks.push_back(Block{
            .type = r.text_or_empty(b, "type"),
            .id = r.text_or_empty(b, "id"),
            .name = r.text_or_empty(b, "name"),
            .tool_use_id = r.text_or_empty(b, "tool_use_id"),
            .is_error = r.boolean(b, "is_error", false).value_or(false),
        });
      }
    }
    // Set even when no blocks were read, so an empty list means a message without blocks and
    // nullopt means no message.
    line.content = std::move(blocks);
  }
  if (const Json* event = r.object(j, "event", true)) {
    std::string event_type = r.text_or_empty(*event, "type");
    if (const Json* delta = r.object(*event, "delta", true)) {
      std::string delta_type = r.text_or_empty(*delta, "type");
      std::string delta_text = r.text_or_empty(*delta, "text");
      // Other kinds of delta leave delta_text unset, so their text never reaches the answer.
      if (event_type == "content_block_delta" && delta_type == "text_delta") line.delta_text = std::move(delta_text);
    }
  }
  line.result = r.string(j, "result", true);
  line.is_error = r.boolean(j, "is_error", false).value_or(false);
  if (const Json* usage = r.object(j, "usage", true)) {
    line.usage = Usage{
        .input = r.count(*usage, "input_tokens", true),
        .output = r.count(*usage, "output_tokens", true),
        .cache_creation = r.count(*usage, "cache_creation_input_tokens", true),
        .cache_read = r.count(*usage, "cache_read_input_tokens", true),
    };
  }
  if (r.bad) return std::nullopt;
  return line;
}

// The test subtracts instead of adding, so it cannot wrap itself: with b = 5, any a above
// UINT64_MAX - 5 gives UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// Lines of one run must go to the same Parser in the order they came, because a tool result is
// named from an earlier tool use. Text blocks in an assistant line give no event: the answer is
// taken from the deltas, and using both would show it twice.
std::vector<harness::StreamEvent> Parser::line(std::string_view raw) {
  auto line = read_line(raw);
  if (!line) return {};
  std::vector<harness::StreamEvent> out;
  if (line->type == "assistant" && line->content) {
    for (const Block& b : *line->content) {
      if (b.type != "tool_use") continue;
      // The later result carries only the id, so the name is kept here. An id seen again takes the
      // newer name.
      tool_names_[b.id] = b.name;
      out.emplace_back(harness::ToolStart{b.name});
    }
  } else if (line->type == "user" && line->content) {
    for (const Block& b : *line->content) {
      if (b.type != "tool_result") continue;
      auto known = tool_names_.find(b.tool_use_id);
      std::string name = known != tool_names_.end() ? known->second : std::string(sentence::kUnnamedTool);
      // The summary must be made before the next line moves name away.
      std::string summary = fmt::format(fmt::runtime(sentence::kClaudeRan), name);
      out.emplace_back(harness::ToolDone{std::move(name), std::move(summary), !b.is_error, {}});
    }
  } else if (line->type == "result" && line->is_error) {
    // Tested ahead of the plain result, so a failed run ends in Error without a Done and leaves
    // the token counts as they were.
    out.emplace_back(harness::Error{line->result.value_or(std::string(sentence::kClaudeFailed))});
  } else if (line->type == "result") {
    std::optional<std::uint64_t> eval;
    if (line->usage) {
      const Usage& u = *line->usage;
      // A usage object without this count clears an earlier one, while a result line without any
      // usage leaves both counts alone.
      output_tokens = u.output;
      std::optional<std::uint64_t> in;
      for (const auto& part : {u.input, u.cache_creation, u.cache_read}) {
        // Missing parts are passed over: 12 fresh, no cache-written and 3000 cache-read give 3012.
        // The sum stays empty only when all three are missing, which keeps "not reported" apart
        // from 0.
        if (part) in = saturating_add(in.value_or(0), *part);
      }
      input_tokens = in;
      eval = u.output;
    }
    out.emplace_back(harness::Done{eval, std::nullopt});
  } else if (line->type == "stream_event" && line->delta_text && !line->delta_text->empty()) {
    out.emplace_back(harness::Token{std::move(*line->delta_text)});
  }
  return out;
}

Transcript render_transcript(std::span<const harness::ChatMessage> conversation) {
  Transcript t;
  // Flags mark the first message, since t.system may still be empty after a system message with no
  // content, and the next one must be set apart all the same.
  bool first_system = true;
  bool first_turn = true;
  for (const auto& m : conversation) {
    if (m.role == "system") {
      if (!first_system) t.system += "\n\n";
      t.system += m.content;
      first_system = false;
    } else {
      if (!first_turn) t.transcript += "\n\n";
      t.transcript += m.role == "assistant" ? "Ovel: " : "Founder: ";
      t.transcript += m.content;
      first_turn = false;
    }
  }
  return t;
}

}  // namespace ovel::claude
