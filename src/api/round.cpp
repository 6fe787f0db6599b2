// The vendor side of a streamed round (round.h): the body, the event cutter
// and the event reader.
#include "api/round.h"

#include <deque>
#include <utility>

#include <fmt/format.h>

#include "api/json_read.h"
#include "api/sentences.h"
#include "text/unicode.h"

namespace ovel::api {
namespace {

using detail::at;
using detail::count_of;
using detail::is_string;
using detail::member;
using detail::string_of;
using harness::stream::Call;
using harness::stream::normalise_args;
using text::Json;

// Turns a conversation into a vendor's streamed request body, and the streamed reply back into
// text, calls and token counts. round_body collects the system text, then gives the messages to
// one converter per vendor; each converter walks them in order with its own CallIds, which pairs
// tool results with calls. On the way back drain_sse cuts finished events out of the buffer, and
// RoundReader::feed sends each by its type to the vendor's method, which updates the reader's
// public fields. The reader carries state from event to event, so the order of arrival must be
// kept.
constexpr std::uint32_t kRoundLimit = 8192;

bool blank(std::string_view s) { return text::trim(s).empty(); }

// A message's content; anything but a string is the empty text.
std::string content_of(const Json& message) { return string_of(member(message, "content")).value_or(""); }

// One call of an assistant message, its id settled.
struct OutCall {
  std::string id;
  std::string name;
  Json arguments;  // always an object
};

// The ids that link tool results to calls across the whole body.
class CallIds {
 public:
  // The calls of an assistant message, numbered on from the body's last.
  std::vector<OutCall> calls_of(const Json& message) {
    // Walks the calls in order and queues each id for answered_by, so it must run once per
    // assistant message, before the tool messages that follow it.
    std::vector<OutCall> out;
    const Json* list = member(message, "tool_calls");
    if (!list || !list->is_array()) return out;
    for (const Json& call : *list) {
      // Counts calls that bring their own id too, so a made-up number is the call's position in
      // the body: ids "x" and none give "x" and "call_2".
      ++counter_;
      const Json* function = member(call, "function");
      OutCall c;
      c.id = string_of(member(call, "id")).value_or(fmt::format("call_{}", counter_));
      c.name = function ? string_of(member(*function, "name")).value_or("") : "";
      const Json* args = function ? member(*function, "arguments") : nullptr;
      c.arguments = normalise_args(args ? *args : Json(nullptr));
      // The Anthropic body sends this value as it is under "input", so whatever normalise_args
      // returned, anything but an object becomes {}.
      if (!c.arguments.is_object()) c.arguments = Json::object();
      pending_.push_back(c.id);
      out.push_back(std::move(c));
    }
    return out;
  }

  // The id a tool message answers: its own, else the oldest unanswered
  // call's, else the last number given; no longer pending either way.
  std::string answered_by(const Json& message) {
    // Example: with "call_1" and "call_2" pending, a result without an id takes "call_1" and the
    // next one "call_2". A result naming "call_2" first leaves "call_1" for the one without an id.
    std::string id;
    if (auto own = string_of(member(message, "tool_call_id"))) {
      id = std::move(*own);
    } else if (!pending_.empty()) {
      id = pending_.front();
    } else {
      // Nothing is pending here. Before the first call the counter is still 0, which gives
      // "call_0".
      id = fmt::format("call_{}", counter_);
    }
    // Removes every equal entry, so a repeated id is answered once; an id that was never queued
    // changes nothing.
    std::erase(pending_, id);
    return id;
  }

 private:
  std::uint64_t counter_ = 0;
  std::deque<std::string> pending_;
};

// Joins the system messages with an empty line between them, wherever they stand in the
// conversation. Blank ones are skipped, so they leave no stray separator; the others keep their
// own outer whitespace.
std::string system_text(std::span<const Json> messages) {
  std::string out;
  for (const Json& m : messages) {
    if (!is_string(member(m, "role"), "system")) continue;
    auto content = string_of(member(m, "content"));
    if (!content || blank(*content)) continue;
    if (!out.empty()) out += "\n\n";
    out += *content;
  }
  return out;
}

// Rebuilds each tool in the vendor's flat shape: OpenAI gets a "type" and "parameters", Anthropic
// gets "input_schema". A missing name or description is sent as null, and a missing or non-object
// schema becomes an object schema without properties.
Json tools_json(Provider p, std::span<const Json> tools) {
  Json out = Json::array();
  for (const Json& tool : tools) {
    const Json* function = member(tool, "function");
    const Json* name = function ? member(*function, "name") : nullptr;
    const Json* description = function ? member(*function, "description") : nullptr;
    const Json* parameters = function ? member(*function, "parameters") : nullptr;
    Json schema = parameters && parameters->is_object()
                      ? *parameters
                      : Json{{"type", "object"}, {"properties", Json::object()}};
    Json t = Json::object();
    if (p == Provider::openai) t["type"] = "function";
    t["name"] = name ? *name : Json(nullptr);
    t["description"] = description ? *description : Json(nullptr);
    t[p == Provider::openai ? "parameters" : "input_schema"] = std::move(schema);
    out.push_back(std::move(t));
  }
  return out;
}

// Builds the turns in `entries` first, because merging needs the previous turn at hand and the
// leading assistant turn can only be dropped once merging is done. System messages and unknown
// roles match no branch and add nothing.
Json anthropic_messages(std::span<const Json> messages) {
  CallIds ids;
  std::vector<std::pair<std::string, Json>> entries;
  auto add = [&](std::string_view role, Json blocks) {
    // Leaving before the role check means an empty turn does not separate its neighbours: user
    // "a", a blank assistant turn and user "b" become one user turn with two text blocks.
    if (blocks.empty()) return;
    if (!entries.empty() && entries.back().first == role) {
      for (Json& b : blocks) entries.back().second.push_back(std::move(b));
    } else {
      entries.emplace_back(std::string(role), std::move(blocks));
    }
  };
  for (const Json& m : messages) {
    const std::optional<std::string> role = string_of(member(m, "role"));
    if (!role) continue;
    const std::string content = content_of(m);
    Json blocks = Json::array();
    if (*role == "assistant") {
      if (!blank(content)) blocks.push_back(Json{{"type", "text"}, {"text", content}});
      for (OutCall& c : ids.calls_of(m)) {
        blocks.push_back(Json{{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", std::move(c.arguments)}});
      }
      add("assistant", std::move(blocks));
    } else if (*role == "user") {
      if (!blank(content)) blocks.push_back(Json{{"type", "text"}, {"text", content}});
      add("user", std::move(blocks));
    } else if (*role == "tool") {
      // Tool results travel in a user turn, so the results of several calls in a row merge into
      // one turn, together with a user text that follows. An empty result is still sent, since its
      // call needs an answer.
      blocks.push_back(Json{{"type", "tool_result"}, {"tool_use_id", ids.answered_by(m)}, {"content", content}});
      add("user", std::move(blocks));
    }
  }
  // The vendor wants the conversation to open with the founder.
  std::size_t first = 0;
  while (first < entries.size() && entries[first].first == "assistant") ++first;
  Json out = Json::array();
  for (std::size_t i = first; i < entries.size(); ++i) {
    out.push_back(Json{{"role", entries[i].first}, {"content", std::move(entries[i].second)}});
  }
  return out;
}

// The OpenAI form is a flat list: texts, calls and results are separate items, so nothing is
// merged and an opening assistant message stays. Arguments go out as JSON text here, not as an
// object.
Json openai_input(std::span<const Json> messages) {
  CallIds ids;
  Json out = Json::array();
  for (const Json& m : messages) {
    const std::optional<std::string> role = string_of(member(m, "role"));
    if (!role) continue;
    const std::string content = content_of(m);
    if (*role == "assistant") {
      if (!blank(content)) out.push_back(Json{{"role", "assistant"}, {"content", content}});
      for (OutCall& c : ids.calls_of(m)) {
        out.push_back(Json{{"type", "function_call"},
                           {"call_id", c.id},
                           {"name", c.name},
                           {"arguments", text::dump_json(c.arguments)}});
      }
    } else if (*role == "user") {
      if (!blank(content)) out.push_back(Json{{"role", "user"}, {"content", content}});
    } else if (*role == "tool") {
      out.push_back(Json{{"type", "function_call_output"}, {"call_id", ids.answered_by(m)}, {"output", content}});
    }
  }
  return out;
}

// The event's block index: a whole number, 0 when absent or unreadable.
std::uint64_t index_of(const Json& event) { return count_of(member(event, "index")).value_or(0); }

// Looks for the reason in error.message, then in the event's own message, then falls back to a
// fixed sentence. An OpenAI event with the message "overloaded" gives "OpenAI: overloaded".
std::unexpected<std::string> event_error(Provider p, const Json& event) {
  std::string why = string_of(at(event, {"error", "message"}))
                        .or_else([&] { return string_of(member(event, "message")); })
                        .value_or(std::string(sentence::kProviderError));
  return std::unexpected(fmt::format(sentence::kEventError, display_name(p), why));
}

}  // namespace

Json round_body(Provider p, std::string_view model, std::span<const Json> messages,
                std::optional<std::span<const Json>> tools) {
  // Taken out up front because neither message converter passes system messages on; the text goes
  // under "system" or "instructions" below, and the key is left out when there is none.
  const std::string system = system_text(messages);
  Json body = Json::object();
  body["model"] = model;
  if (p == Provider::claude) {
    body["max_tokens"] = kRoundLimit;
    body["messages"] = anthropic_messages(messages);
    body["stream"] = true;
    if (!system.empty()) body["system"] = system;
  } else {
    body["input"] = openai_input(messages);
    // The limit is adjusted by model here, while the Anthropic branch sends it unchanged.
    body["max_output_tokens"] = openai_output_budget(model, kRoundLimit);
    body["store"] = false;
    body["stream"] = true;
    if (!system.empty()) body["instructions"] = system;
  }
  if (tools && !tools->empty()) body["tools"] = tools_json(p, *tools);
  return body;
}

// Works in three steps on the buffer's own string: normalise the new bytes, cut out each event
// that has its blank line, then erase what was consumed in one go and record how far the rest has
// been looked at.
std::vector<std::string> drain_sse(SseBuffer& buffer) {
  std::string& s = buffer.text_;
  const std::size_t from = std::min(buffer.scanned_, s.size());

  // CR LF to LF over the bytes not seen before. A CR at the very end may be
  // the first half of a pair whose LF comes with the next piece: it is left
  // to be looked at again.
  if (s.find('\r', from) != std::string::npos) {
    // Compacts in place: w never passes r, so no unread byte is overwritten. Bytes before `from`
    // were normalised by an earlier drain and stay put.
    std::size_t w = from;
    for (std::size_t r = from; r < s.size(); ++r) {
      if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') continue;
      s[w++] = s[r];
    }
    s.resize(w);
  }
  // A CR at the very end is left out of the count. After "data: a" plus CR the count is 7, so when
  // LF CR LF arrives the next drain starts on that CR, drops both CRs and finds the blank line.
  const std::size_t normalised = !s.empty() && s.back() == '\r' ? s.size() - 1 : s.size();

  std::vector<std::string> events;
  std::size_t start = 0;
  // A blank line may begin on the last byte already searched.
  std::size_t search = from > 0 ? from - 1 : 0;
  for (;;) {
    const std::size_t end = s.find("\n\n", search);
    if (end == std::string::npos) break;
    std::string data;
    bool any = false;
    std::size_t line_start = start;
    while (line_start <= end) {
      std::size_t line_end = s.find('\n', line_start);
      if (line_end == std::string::npos || line_end > end) line_end = end;
      std::string_view line(s.data() + line_start, line_end - line_start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with("data:")) {
        line.remove_prefix(5);
        if (line.starts_with(' ')) line.remove_prefix(1);
        // Tests `any` and not whether data is empty, so an empty first data line still counts as a
        // line and keeps its line break.
        if (any) data += '\n';
        data += line;
        any = true;
      }
      line_start = line_end + 1;
    }
    if (any) events.push_back(std::move(data));
    start = end + 2;
    search = start;
  }
  s.erase(0, start);
  // Made relative to the new front. `start` cannot exceed `normalised`, because a consumed event
  // ends in LF and a held-back CR lies behind it.
  buffer.scanned_ = normalised - start;
  return events;
}

// Text that is not JSON, or has no string "type", gives a successful empty result, so the caller
// simply goes on to the next event.
Result<std::optional<std::string>> RoundReader::feed(std::string_view data) {
  auto parsed = text::parse_json(data);
  if (!parsed) return std::nullopt;
  const std::optional<std::string> type = string_of(member(*parsed, "type"));
  if (!type) return std::nullopt;
  return provider == Provider::claude ? anthropic(*parsed, *type) : openai(*parsed, *type);
}

// A tool call is spread over several events: start opens a block under its index, deltas append to
// its arguments, and stop moves it to `calls`. The index keeps blocks apart when their events
// interleave.
Result<std::optional<std::string>> RoundReader::anthropic(const Json& event, std::string_view type) {
  if (type == "message_start") {
    const Json* usage = at(event, {"message", "usage"});
    input_tokens = usage ? std::optional(anthropic_input(*usage)) : std::nullopt;
  } else if (type == "content_block_start") {
    const Json* block = member(event, "content_block");
    if (block && is_string(member(*block, "type"), "tool_use")) {
      open[index_of(event)] = OpenBlock{string_of(member(*block, "id")),
                                        string_of(member(*block, "name")).value_or(""), std::string()};
    }
  } else if (type == "content_block_delta") {
    const Json* delta = member(event, "delta");
    if (!delta) return std::nullopt;
    if (is_string(member(*delta, "type"), "text_delta")) {
      auto piece = string_of(member(*delta, "text"));
      if (!piece || piece->empty()) return std::nullopt;
      text += *piece;
      return piece;
    }
    if (is_string(member(*delta, "type"), "input_json_delta")) {
      auto it = open.find(index_of(event));
      auto partial = string_of(member(*delta, "partial_json"));
      // The pieces are not valid JSON by themselves, so they are only joined here: "{\"a\":" and
      // "1}" are read as one text at the stop event.
      if (it != open.end() && partial) it->second.arguments += *partial;
    }
  } else if (type == "content_block_stop") {
    auto it = open.find(index_of(event));
    // Text blocks are never put in `open`, so their stop event ends here.
    if (it == open.end()) return std::nullopt;
    OpenBlock block = std::move(it->second);
    open.erase(it);
    // A call without parameters may stream no argument text at all; it is read as an empty object.
    const std::string args = blank(block.arguments) ? std::string("{}") : std::move(block.arguments);
    calls.push_back(Call{std::move(block.id), std::move(block.name), normalise_args(Json(args))});
  } else if (type == "message_delta") {
    // Replaces the count only when the event carries one, so a later event without usage does not
    // wipe an earlier number.
    if (auto n = count_of(at(event, {"usage", "output_tokens"}))) output_tokens = n;
  } else if (type == "message_stop") {
    done = true;
  } else if (type == "error") {
    return event_error(provider, event);
  }
  return std::nullopt;
}

// Calls arrive complete in a finished item, so `open` is not used for this vendor. Answer text is
// taken from the deltas alone; finished items of other kinds are ignored, so text is not added
// twice.
Result<std::optional<std::string>> RoundReader::openai(const Json& event, std::string_view type) {
  if (type == "response.output_text.delta") {
    auto piece = string_of(member(event, "delta"));
    if (!piece || piece->empty()) return std::nullopt;
    text += *piece;
    return piece;
  }
  if (type == "response.output_item.done") {
    const Json* item = member(event, "item");
    if (item && is_string(member(*item, "type"), "function_call")) {
      const Json* args = member(*item, "arguments");
      calls.push_back(Call{string_of(member(*item, "call_id")), string_of(member(*item, "name")).value_or(""),
                           normalise_args(args ? *args : Json(nullptr))});
    }
  } else if (type == "response.completed" || type == "response.incomplete") {
    // An incomplete response also ends the round normally, keeping its text and counts. Both
    // counts are overwritten, so a missing one becomes empty.
    input_tokens = count_of(at(event, {"response", "usage", "input_tokens"}));
    output_tokens = count_of(at(event, {"response", "usage", "output_tokens"}));
    done = true;
  } else if (type == "response.failed") {
    // This message goes out as it is, without the vendor name that event_error puts in front.
    return std::unexpected(
        string_of(at(event, {"response", "error", "message"})).value_or(std::string(sentence::kOpenAiUnfinished)));
  } else if (type == "error") {
    return event_error(provider, event);
  }
  return std::nullopt;
}

}  // namespace ovel::api
