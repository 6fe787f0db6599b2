// The two records that cross between the chat window and a running turn:
// a message of the conversation the window hands in, and the events a turn
// sends back (answer text as it comes, tool calls starting and ending, a
// question for the founder, the closing figures or the error).
//
// An event is written as one compact JSON object, {"event":NAME,"data":{...}},
// with every member of its variant present (an absent figure is null, never
// left out). A message is read from {"role","content"} (other members
// ignored) or from a two-string array, role first; the role is any text.
//
//   channel.send(harness::body(harness::Token{"Hel"}));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "text/json.h"
#include "text/result.h"

namespace ovel::tools {

// One citation a tool's answer rests on: kind ("message", "chain", "web",
// "file", "memory"), the id in its own store, what the window shows, and the
// instant of the thing when it has one. JSON: kind, id, label, when (null
// when absent), in that order.
struct Source {
  std::string kind;
  std::string id;
  std::string label;
  std::optional<std::string> when;

  friend bool operator==(const Source&, const Source&) = default;
};

void to_json(text::Json& j, const Source& s);

}  // namespace ovel::tools

namespace ovel::harness {

struct Token {
  std::string text;  // one piece of the answer; may end mid-word
  friend bool operator==(const Token&, const Token&) = default;
};
struct ToolStart {
  std::string name;
  friend bool operator==(const ToolStart&, const ToolStart&) = default;
};
struct ToolDone {
  std::string name;
  std::string summary;
  bool ok = true;
  std::vector<tools::Source> sources;
  friend bool operator==(const ToolDone&, const ToolDone&) = default;
};
struct ApprovalRequired {
  std::string call_id;  // the wait's own fresh id
  std::string tool;
  std::string prompt;  // the question shown to the founder
  friend bool operator==(const ApprovalRequired&, const ApprovalRequired&) = default;
};
struct Done {
  std::optional<std::uint64_t> eval_count;  // tokens generated, when the model said
  std::optional<double> tokens_per_second;
  friend bool operator==(const Done&, const Done&) = default;
};
struct Error {
  std::string message;  // the sentence for the founder
  friend bool operator==(const Error&, const Error&) = default;
};

// In wire order: token, toolStart, toolDone, approvalRequired, done, error.
using StreamEvent = std::variant<Token, ToolStart, ToolDone, ApprovalRequired, Done, Error>;

// The wire form: "token", "toolStart", ... of the variant held.
std::string_view event_name(const StreamEvent& e);
// The event as one compact JSON text. A tokens_per_second that is not finite
// is written as null; text members are escaped, non-ASCII kept as UTF-8
// (invalid UTF-8 replaced).
std::string body(const StreamEvent& e);
text::Json to_json_value(const StreamEvent& e);

struct ChatMessage {
  std::string role;  // "system", "user", "assistant", or anything else the window sent
  std::string content;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// One message from an object with string `role` and `content` (others
// ignored) or an array of exactly two strings; anything else fails with a
// sentence naming what is wrong.
[[nodiscard]] Result<ChatMessage> read_chat_message(const text::Json& j);
// A whole conversation from a JSON array; one bad element fails it all,
// naming the element's position.
[[nodiscard]] Result<std::vector<ChatMessage>> read_chat_messages(const text::Json& j);

}  // namespace ovel::harness
