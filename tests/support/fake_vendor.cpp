// The fake model vendors: their built-in answers and the address override.
#include "support/fake_vendor.h"

#include <stdexcept>

#include <fmt/format.h>

#include "hosts/vendors.h"

namespace ovel::testkit {
namespace {

using text::Json;

// Returns nothing, like the two error helpers built on it, which lets a handler send its answer
// and leave in one return statement.
void json_reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(text::dump_json(body), "application/json");
}

// The outer "type" is the fixed word "error"; the type passed in says which error it is and goes
// one level down, beside the message.
void anthropic_error(httplib::Response& res, int status, std::string_view type, std::string_view message) {
  json_reply(res, status, Json{{"type", "error"}, {"error", {{"type", type}, {"message", message}}}});
}

// Unlike the other vendor's error, there is no outer "type", and param and code are present as
// null rather than left out.
void openai_error(httplib::Response& res, int status, std::string_view type, std::string_view message) {
  json_reply(res, status, Json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}});
}

// The body when it is a JSON object with a string model and `list` an array.
std::optional<Json> read_body(const httplib::Request& req, std::string_view list) {
  // Text that does not parse and JSON that is not an object give the same empty result, so callers
  // answer both with one 400. An empty array passes, and its items are not looked at.
  auto parsed = text::parse_json(req.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto model = parsed->find("model");
  auto items = parsed->find(list);
  if (model == parsed->end() || !model->is_string() || items == parsed->end() || !items->is_array()) return std::nullopt;
  return std::move(*parsed);
}

// A missing "stream", or one that is not a boolean (the string "true", say), counts as not
// streamed.
bool streamed(const Json& body) {
  auto it = body.find("stream");
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// The answer in two deltas (a character is never split).
std::pair<std::string, std::string> halves(const std::string& s) {
  // The default answer has 18 bytes, so it splits into "fake vend" and "or answer". When the
  // middle falls on a UTF-8 continuation byte, the cut moves right: "é" alone (2 bytes) gives "é"
  // and an empty second half.
  std::size_t cut = s.size() / 2;
  while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
  return {s.substr(0, cut), s.substr(cut)};
}

}  // namespace

// The blank line ends the event. The data has to stay on one line, which compact JSON ensures
// because line breaks inside strings are escaped.
std::string sse(std::string_view name, const Json& data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, text::dump_json(data));
}

FakeVendor::FakeVendor() : FakeVendor(Options{}) {}

// options_ is declared before http_, so it is already filled when the callback reads it, even if
// HttpFake runs the callback while it is being constructed.
FakeVendor::FakeVendor(Options options) : options_(std::move(options)), http_(0, [this](HttpFake& h) { install_defaults(h); }) {}

// If the override is refused, the throw leaves no guard behind, so the destructor does not run and
// nothing is reset.
FakeVendor::Here::Here(const std::string& base) {
  if (!hosts::set_vendor_override(hosts::Vendors{base, base})) throw std::runtime_error("vendor override refused");
}

// Clears the override instead of restoring an earlier one, so guards do not nest: when an inner
// one goes, the outer one's address is gone too.
FakeVendor::Here::~Here() { (void)hosts::set_vendor_override(std::nullopt); }

// Matches on the path alone, so a request with another method to the same path is included.
std::vector<RecordedRequest> FakeVendor::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void FakeVendor::install_defaults(HttpFake& http) {
  // Each handler keeps its own copy of the options, so serving a request does not read the
  // FakeVendor object.
  const Options o = options_;
  http.route("POST", "/v1/messages", [o](const httplib::Request& req, httplib::Response& res) {
    // The key is checked before version and body, so a request with several mistakes gets the 401.
    // An absent header reads as empty and fails like a wrong key.
    if (req.get_header_value("x-api-key") != o.key) {
      return anthropic_error(res, 401, "authentication_error", "invalid x-api-key");
    }
    if (req.get_header_value("anthropic-version") != "2023-06-01") {
      return anthropic_error(res, 400, "invalid_request_error", "anthropic-version: header is required");
    }
    auto body = read_body(req, "messages");
    // max_tokens only has to be present; its value and type are not checked.
    if (!body || !body->contains("max_tokens")) {
      return anthropic_error(res, 400, "invalid_request_error", "model, max_tokens and messages are required");
    }
    const std::string model = (*body)["model"].get<std::string>();
    if (!streamed(*body)) {
      return json_reply(res, 200,
                        Json{{"id", "msg_fake"},
                             {"type", "message"},
                             {"role", "assistant"},
                             {"model", model},
                             {"content", Json::array({{{"type", "text"}, {"text", o.answer}}})},
                             {"stop_reason", "end_turn"},
                             {"usage", {{"input_tokens", o.input_tokens}, {"output_tokens", o.output_tokens}}}});
    }
    const auto [first, second] = halves(o.answer);
    // The output count of 1 here is provisional; the final one comes in message_delta, so a client
    // that keeps the first count reports 1 instead of the default 7. The ping carries no content
    // and has to be skipped.
    std::string events =
        sse("message_start", {{"type", "message_start"},
                              {"message",
                               {{"id", "msg_fake"},
                                {"type", "message"},
                                {"role", "assistant"},
                                {"model", model},
                                {"content", Json::array()},
                                {"usage", {{"input_tokens", o.input_tokens}, {"output_tokens", 1}}}}}}) +
        sse("content_block_start",
            {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}) +
        sse("ping", {{"type", "ping"}});
    // Two deltas are sent even when a half is empty: the answer "a" gives an empty delta, then
    // "a".
    for (const std::string& piece : {first, second}) {
      events += sse("content_block_delta", {{"type", "content_block_delta"},
                                            {"index", 0},
                                            {"delta", {{"type", "text_delta"}, {"text", piece}}}});
    }
    events += sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}) +
              sse("message_delta", {{"type", "message_delta"},
                                    {"delta", {{"stop_reason", "end_turn"}}},
                                    {"usage", {{"output_tokens", o.output_tokens}}}}) +
              sse("message_stop", {{"type", "message_stop"}});
    res.status = 200;
    // The events leave as one finished body with no pauses; delays or a broken stream need a route
    // scripted through http().
    res.set_content(events, "text/event-stream");
  });

  http.route("POST", "/v1/responses", [o](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Bearer " + o.key) {
      // The error type is the same as for a bad body below, so only the status and message tell
      // the two apart.
      return openai_error(res, 401, "invalid_request_error", "Incorrect API key provided");
    }
    // The input must be an array; a plain string gets the 400.
    auto body = read_body(req, "input");
    if (!body) return openai_error(res, 400, "invalid_request_error", "model and input are required");
    const std::string model = (*body)["model"].get<std::string>();
    const Json usage = {{"input_tokens", o.input_tokens},
                        {"output_tokens", o.output_tokens},
                        {"total_tokens", o.input_tokens + o.output_tokens}};
    const Json message = {{"type", "message"},
                          {"id", "msg_fake"},
                          {"status", "completed"},
                          {"role", "assistant"},
                          {"content", Json::array({{{"type", "output_text"}, {"text", o.answer}}})}};
    // Built before the branch because it serves both forms: it is the whole reply, or the payload
    // of the closing response.completed event.
    Json response = {{"id", "resp_fake"}, {"object", "response"}, {"status", "completed"}, {"model", model},
                     {"output", Json::array({message})}, {"usage", usage}};
    if (!streamed(*body)) return json_reply(res, 200, response);
    const auto [first, second] = halves(o.answer);
    // A copy, so that blanking status, output and usage for the opening event leaves the finished
    // response intact for the last one.
    Json created = response;
    created["status"] = "in_progress";
    created["output"] = Json::array();
    created["usage"] = nullptr;
    std::string events = sse("response.created", {{"type", "response.created"}, {"response", created}});
    for (const std::string& piece : {first, second}) {
      events += sse("response.output_text.delta",
                    {{"type", "response.output_text.delta"}, {"output_index", 0}, {"content_index", 0}, {"delta", piece}});
    }
    // The full text comes again in the finished item and in the completed response, so a client
    // that adds these to the deltas would repeat the answer.
    events += sse("response.output_item.done", {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", message}}) +
              sse("response.completed", {{"type", "response.completed"}, {"response", response}});
    res.status = 200;
    res.set_content(events, "text/event-stream");
  });
}

}  // namespace ovel::testkit
