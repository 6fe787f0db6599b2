// The Codex event-line reader.
#include "model/cli/codex_parser.h"

#include <fmt/format.h>

#include "model/cli/codex.h"
#include "model/cli/line_json.h"
#include "model/cli/sentences.h"
#include "text/unicode.h"

namespace ovel::codex {

namespace {

using text::Json;
namespace sentence = cli::sentence;

// Turns one JSON event line into a typed record and then into at most one window event, while
// keeping the running result of the turn. Parser::line passes the raw text to read_line, which
// either fills a whole Line or gives nothing, and then chooses by the event type. Agent messages
// go through text_delta, which remembers per item id how many bytes have gone out; tool items get
// their shown name from tool_name. The text, counts and failure stay in the Parser's fields for
// the caller to read after the last line.
struct Line {
  std::string type;
  std::optional<Item> item;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> usage;  // input, output
  std::optional<std::string> error_message;                      // of `error`, when present
  std::optional<std::string> message;
};

// Wrong types are gathered in r.bad and checked once at the end, so the reads in between need no
// checks of their own.
std::optional<Line> read_line(std::string_view raw) {
  auto parsed = cli::parse_object(raw);
  if (!parsed) return std::nullopt;
  const Json& j = *parsed;
  cli::LineReader r;
  Line line;
  line.type = r.text_or_empty(j, "type");
  if (const Json* item = r.object(j, "item", true)) {
    Item it;
    it.id = r.text_or_empty(*item, "id");
    it.type = r.text_or_empty(*item, "type");
    it.text = r.string(*item, "text", true);
    it.status = r.string(*item, "status", true);
    it.exit_code = r.integer(*item, "exit_code", true);
    it.tool = r.string(*item, "tool", true);
    it.command = r.string(*item, "command", true);
    line.item = std::move(it);
  }
  if (const Json* usage = r.object(j, "usage", true)) {
    // A usage object without a count reads as 0, but a null count is a wrong type and drops the
    // line.
    line.usage = {r.count(*usage, "input_tokens", false).value_or(0),
                  r.count(*usage, "output_tokens", false).value_or(0)};
  }
  if (const Json* error = r.object(j, "error", true)) line.error_message = r.text_or_empty(*error, "message");
  line.message = r.string(j, "message", true);
  if (r.bad) return std::nullopt;
  return line;
}

// The name a tool item is shown under; none for items that are no tool.
std::optional<std::string> tool_name(const Item& item) {
  if (item.type == "mcp_tool_call") return item.tool.value_or(std::string(sentence::kUnnamedTool));
  if (item.type == "web_search") return "Web search";
  if (item.type == "file_change") return "Edit";
  if (item.type == "command_execution") return "Shell";
  return std::nullopt;
}

// UTF-8 continuation bytes have the top bits 10: 0xA9 & 0xC0 is 0x80, while the lead byte 0xC3
// gives 0xC0.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<harness::Token> Parser::text_delta(const Item& item) {
  if (!item.text) return std::nullopt;
  const std::string& t = *item.text;
  auto it = sent_.find(item.id);
  const std::size_t before = it == sent_.end() ? 0 : it->second;
  // Checked before sent_ changes, so a refused text leaves the count as it was and a later, longer
  // one can still continue from there.
  if (before > t.size() || (before < t.size() && is_continuation_byte(t[before]))) return std::nullopt;
  // With "Hello" sent, before is 5; "Hello world" then records 11 and yields " world".
  sent_[item.id] = t.size();
  if (before == t.size()) return std::nullopt;
  // A message whose first text arrives now is set apart from the one
  // streamed before it. "First text" rather than "first line": an item may
  // announce itself empty and only then grow.
  std::string delta = before == 0 && streamed ? "\n\n" : "";
  delta.append(t, before);
  streamed = true;
  return harness::Token{std::move(delta)};
}

std::vector<harness::StreamEvent> Parser::line(std::string_view raw) {
  auto line = read_line(raw);
  // An unreadable line leaves the parser's fields untouched.
  if (!line) return {};
  std::vector<harness::StreamEvent> out;
  const std::string& type = line->type;
  if (type == "error") {
    last_error = line->message;
  } else if (type == "turn.failed") {
    std::string failure = line->error_message && !line->error_message->empty()
                              ? *line->error_message
                              : std::string(sentence::kCodexTurnUnfinished);
    // explain() has to read the failure before the next line moves it away; the window gets its
    // sentence, `failed` keeps the raw text.
    out.emplace_back(harness::Error{explain(failure).message});
    failed = std::move(failure);
    finished = true;
  } else if (type == "turn.completed") {
    if (line->usage) {
      input_tokens = line->usage->first;
      output_tokens = line->usage->second;
    }
    finished = true;
    out.emplace_back(harness::Done{output_tokens, std::nullopt});
  } else if ((type == "item.started" || type == "item.updated" || type == "item.completed") && line->item) {
    const Item& item = *line->item;
    if (item.type == "agent_message") {
      auto token = text_delta(item);
      // The answer takes the completed text whole, even when token is empty because earlier
      // updates already sent all of it.
      if (type == "item.completed" && item.text) {
        if (!text.empty()) text += "\n\n";
        text += *item.text;
      }
      if (token) out.emplace_back(std::move(*token));
    } else if (auto name = tool_name(item)) {
      // An item.updated line for a tool yields no event.
      if (type == "item.started") {
        out.emplace_back(harness::ToolStart{*name});
      } else if (type == "item.completed") {
        std::string what = item.type == "command_execution" && item.command
                               ? std::string(text::take_code_points(*item.command, 80))
                               : *name;
        bool ok = true;
        // The status outranks the exit code, and an item with neither counts as ok.
        if (item.status == "failed" || item.status == "declined") {
          ok = false;
        } else if (item.exit_code) {
          ok = *item.exit_code == 0;
        }
        out.emplace_back(harness::ToolDone{*name, fmt::format(fmt::runtime(sentence::kCodexRan), what), ok, {}});
      }
    }
  }
  return out;
}

}  // namespace ovel::codex
