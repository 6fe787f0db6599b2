// Wire form of the turn's events and the reading of the window's messages.
#include "vocabulary/stream_event.h"

#include <cmath>

#include <fmt/format.h>

namespace ovel::tools {

// Turns the events of a turn into JSON text and reads chat messages from JSON. For an event,
// body() calls to_json_value(), which visits it twice: Name gives the "event" tag and Wire the
// "data" beside it, with each source of a finished tool converted by to_json(). For messages,
// read_chat_messages() hands each element to read_chat_message() and stops at the first failure.
void to_json(text::Json& j, const Source& s) {
  j = text::Json::object();
  j["kind"] = s.kind;
  j["id"] = s.id;
  j["label"] = s.label;
  j["when"] = text::nullable(s.when);
}

}  // namespace ovel::tools

namespace ovel::harness {

namespace {

using text::Json;

// std::visit needs an overload for every alternative of StreamEvent, so a new event type has to be
// added both here and in Name before the code compiles.
struct Wire {
  // The inner braces hold one key and its value, so this gives an object, not a list.
  Json operator()(const Token& e) const { return {{"text", e.text}}; }
  Json operator()(const ToolStart& e) const { return {{"name", e.name}}; }
  Json operator()(const ToolDone& e) const {
    Json sources = Json::array();
    for (const auto& s : e.sources) sources.push_back(Json(s));
    Json d = Json::object();
    d["name"] = e.name;
    d["summary"] = e.summary;
    d["ok"] = e.ok;
    d["sources"] = std::move(sources);
    return d;
  }
  Json operator()(const ApprovalRequired& e) const {
    Json d = Json::object();
    d["callId"] = e.call_id;
    d["tool"] = e.tool;
    d["prompt"] = e.prompt;
    return d;
  }
  Json operator()(const Done& e) const {
    Json d = Json::object();
    d["evalCount"] = text::nullable(e.eval_count);
    // JSON has no form for infinity or NaN, so such a rate is sent as null, like an absent one;
    // the key stays either way. The optional is tested first because the dereference needs a
    // value.
    d["tokensPerSecond"] =
        e.tokens_per_second && std::isfinite(*e.tokens_per_second) ? Json(*e.tokens_per_second) : Json(nullptr);
    return d;
  }
  Json operator()(const Error& e) const { return {{"message", e.message}}; }
};

struct Name {
  std::string_view operator()(const Token&) const { return "token"; }
  std::string_view operator()(const ToolStart&) const { return "toolStart"; }
  std::string_view operator()(const ToolDone&) const { return "toolDone"; }
  std::string_view operator()(const ApprovalRequired&) const { return "approvalRequired"; }
  std::string_view operator()(const Done&) const { return "done"; }
  std::string_view operator()(const Error&) const { return "error"; }
};

}  // namespace

std::string_view event_name(const StreamEvent& e) { return std::visit(Name{}, e); }

Json to_json_value(const StreamEvent& e) {
  Json j = Json::object();
  j["event"] = std::string(event_name(e));
  j["data"] = std::visit(Wire{}, e);
  return j;
}

std::string body(const StreamEvent& e) { return text::dump_json(to_json_value(e)); }

Result<ChatMessage> read_chat_message(const Json& j) {
  if (j.is_object()) {
    // Tells a missing key from a value of the wrong type, each with a sentence naming the key. The
    // role is asked for first, so a message lacking both members is reported for `role` alone.
    auto member = [&](const char* key) -> Result<std::string> {
      auto it = j.find(key);
      if (it == j.end()) return fail(fmt::format("a message needs `{}`", key));
      if (!it->is_string()) return fail(fmt::format("a message's `{}` must be text", key));
      return it->get<std::string>();
    };
    auto role = member("role");
    if (!role) return std::unexpected(role.error());
    auto content = member("content");
    if (!content) return std::unexpected(content.error());
    return ChatMessage{std::move(*role), std::move(*content)};
  }
  // The pair goes by position, role first: ["user", "hi"]. A third element or a value that is not
  // text falls through to the general failure below.
  if (j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string()) {
    return ChatMessage{j[0].get<std::string>(), j[1].get<std::string>()};
  }
  return fail("a message must be an object with `role` and `content`, or a pair of texts");
}

Result<std::vector<ChatMessage>> read_chat_messages(const Json& j) {
  if (!j.is_array()) return fail("the messages must be a list");
  std::vector<ChatMessage> out;
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    auto m = read_chat_message(j[i]);
    // The index counts from 0, so a bad second element is reported as "message 1: ...". One bad
    // message refuses the whole list, while an empty array gives an empty list and no failure.
    if (!m) return fail(fmt::format("message {}: {}", i, m.error()));
    out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace ovel::harness
