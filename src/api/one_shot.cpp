// The vendor APIs' one-shot half (one_shot.h): client, headers, bodies,
// readers, failure sentences and the call.
#include "api/one_shot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "api/json_read.h"
#include "api/sentences.h"
#include "debuglog/send.h"
#include "hosts/vendors.h"
#include "vocabulary/answer_limits.h"
#include "net/body_limits.h"
#include "providers/routing.h"
#include "text/size.h"
#include "text/unicode.h"

namespace ovel::api {
namespace {

using detail::is_string;
using detail::member;
using detail::count_of;
using model::ModelError;
using text::Json;

constexpr std::string_view kAnthropicVersion = "2023-06-01";
constexpr std::uint32_t kDefaultLimit = 1024;
constexpr std::size_t kDetailCharacters = 300;

// Shared by the whole process and atomic, so calls on other threads can read it while a
// ScopedOneShotLimit changes it. Held in milliseconds: 180 * 1000 = 180000.
std::atomic<std::int64_t> g_limit_ms{std::int64_t{kOneShotSeconds} * 1000};

// The float as its shortest decimal that reads back as the same float, read
// as a double, so that 0.2f goes out as 0.2. (std::from_chars pays no heed
// to the locale GTK sets.)
double as_written(float value) {
  const std::string written = fmt::format("{}", value);
  // Starts from the plain conversion, so a failed parse still returns a usable value.
  double out = value;
  std::from_chars(written.data(), written.data() + written.size(), out);
  return out;
}

Json messages_json(std::span<const Message> messages) {
  // Starts as an array so that an empty span is sent as [] and not as null.
  Json out = Json::array();
  for (const Message& m : messages) out.push_back(Json{{"role", m.role}, {"content", m.content}});
  return out;
}

// Absent when `j` is not an object, lacks the key, or holds something that is not a count, so
// readers need no checks of their own.
std::optional<std::uint64_t> count_at(const Json& j, std::string_view key) { return count_of(member(j, key)); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left before adding, because unsigned addition would wrap round to a
  // small number. A sum that does not fit becomes the largest value.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The bare unexpected converts to any expected with ModelError as its error, so client and
// one_shot, which return different values, can share it.
std::unexpected<ModelError> refuse(ModelError e) { return std::unexpected(std::move(e)); }

}  // namespace

// Every value other than claude is taken for OpenAI here, in endpoint and in post_to, whereas
// one_shot tests for openai when it picks body and reader. A third provider would need each of
// these places changed.
std::string_view display_name(Provider p) { return p == Provider::claude ? "Anthropic" : "OpenAI"; }

std::chrono::milliseconds one_shot_limit() { return std::chrono::milliseconds(g_limit_ms.load()); }

// previous_ is read in the initializer list, before the store below replaces the limit. Nested
// scopes therefore restore correctly as long as they end in reverse order.
ScopedOneShotLimit::ScopedOneShotLimit(std::chrono::milliseconds limit) : previous_(one_shot_limit()) {
  g_limit_ms.store(limit.count());
}
ScopedOneShotLimit::~ScopedOneShotLimit() { g_limit_ms.store(previous_.count()); }

// Without `total` only the connection is bounded here, which leaves room for calls of open length;
// one_shot passes its limit.
std::expected<net::Client, ModelError> client(std::optional<std::chrono::milliseconds> total) {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  if (total) o.total_timeout = *total;
  // A redirect comes back as the response itself, and http_error then reports its status as
  // Failed.
  o.follow_redirects = false;
  auto built = net::Client::build(o);
  if (!built) return refuse(ModelError::failed(built.error().message));
  return std::move(*built);
}

std::string endpoint(Provider p) {
  const hosts::Vendors v = hosts::vendors();
  // The path is appended directly, so the configured hosts must not end in a slash.
  return p == Provider::claude ? v.anthropic + "/v1/messages" : v.openai + "/v1/responses";
}

net::Request post_to(Provider p, std::string_view url, std::string_view key, const Json& body) {
  auto request = net::Request::json("POST", std::string(url), body);
  if (p == Provider::claude) {
    request.secret_header("x-api-key", std::string(key));
    request.header("anthropic-version", std::string(kAnthropicVersion));
  } else {
    request.secret_header("Authorization", fmt::format("Bearer {}", key));
  }
  return request;
}

net::Request post(Provider p, std::string_view key, const Json& body) { return post_to(p, endpoint(p), key, body); }

Json anthropic_body(std::string_view model, std::string_view system, std::span<const Message> messages,
                    std::optional<float> temperature, std::uint32_t max_tokens, bool stream) {
  Json body = Json::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  body["messages"] = messages_json(messages);
  body["stream"] = stream;
  if (!system.empty()) body["system"] = system;
  // The newer models refuse a temperature; only these families take one.
  const bool takes_temperature =
      model.starts_with("claude-haiku") || model.starts_with("claude-sonnet-4") || model.starts_with("claude-opus-4");
  if (temperature && takes_temperature) body["temperature"] = as_written(*temperature);
  return body;
}

Json openai_body(std::string_view model, std::string_view system, std::span<const Message> messages,
                 std::uint32_t budget, std::optional<std::string_view> effort, bool stream) {
  Json body = Json::object();
  body["model"] = model;
  body["input"] = messages_json(messages);
  body["max_output_tokens"] = budget;
  body["store"] = false;
  body["stream"] = stream;
  if (!system.empty()) body["instructions"] = system;
  // "none" is sent as an explicit effort; only an absent value leaves the member out.
  if (effort) body["reasoning"] = Json{{"effort", *effort}};
  return body;
}

std::string_view openai_effort(std::string_view model) {
  static constexpr std::array<std::string_view, 5> kNone = {"gpt-6-sol", "gpt-6-luna", "gpt-5.6-sol", "gpt-5.6-luna",
                                                           "gpt-5.6-terra"};
  // The listed names must match in full, while gpt-5.4 matches as a prefix: "gpt-5.4-mini" gives
  // "none", but "gpt-5.6-sol-x" gives "low".
  if (std::ranges::find(kNone, model) != kNone.end() || model.starts_with("gpt-5.4")) return "none";
  return "low";
}

// Reasoning tokens count against max_output_tokens, so without the extra room a reasoning model
// could use up the limit before writing any text. A limit of 1024 becomes 5120 for a "low" model
// and stays 1024 for a "none" one.
std::uint32_t openai_output_budget(std::string_view model, std::uint32_t limit) {
  if (openai_effort(model) == "none") return limit;
  constexpr std::uint32_t kReasoning = 4096;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Tested before adding, so a limit near the top of the 32-bit range yields the maximum and does
  // not wrap.
  return limit > kMax - kReasoning ? kMax : limit + kReasoning;
}

// Anthropic reports cached input apart from input_tokens, so the three are added for the whole
// prompt: 10 + 2000 + 500 gives 2510. Missing members add nothing, and an empty object gives 0.
std::uint64_t anthropic_input(const Json& usage) {
  std::uint64_t total = 0;
  for (std::string_view key : {"input_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
    if (auto n = count_at(usage, key)) total = saturating_add(total, *n);
  }
  return total;
}

Reading read_anthropic(const Json& reply) {
  Reading r;
  if (const Json* content = member(reply, "content"); content && content->is_array()) {
    for (const Json& block : *content) {
      const Json* text = member(block, "text");
      // Blocks of other kinds, such as thinking or tool use, are passed over and do not end up in
      // the answer.
      if (is_string(member(block, "type"), "text") && text && text->is_string()) {
        r.text += text->get_ref<const std::string&>();
      }
    }
  }
  // The object check matters because anthropic_input returns 0 for anything else, which would turn
  // an unknown count into a reported zero.
  if (const Json* usage = member(reply, "usage"); usage && usage->is_object()) {
    r.input_tokens = anthropic_input(*usage);
    r.output_tokens = count_at(*usage, "output_tokens");
  }
  r.truncated = is_string(member(reply, "stop_reason"), "max_tokens");
  return r;
}

Reading read_openai(const Json& reply) {
  Reading r;
  if (const Json* output = member(reply, "output"); output && output->is_array()) {
    for (const Json& item : *output) {
      // The output list may also hold reasoning items; only messages carry the answer.
      if (!is_string(member(item, "type"), "message")) continue;
      const Json* content = member(item, "content");
      if (!content || !content->is_array()) continue;
      for (const Json& part : *content) {
        const Json* text = member(part, "text");
        if (is_string(member(part, "type"), "output_text") && text && text->is_string()) {
          r.text += text->get_ref<const std::string&>();
        }
      }
    }
  }
  if (const Json* usage = member(reply, "usage")) {
    r.input_tokens = count_at(*usage, "input_tokens");
    r.output_tokens = count_at(*usage, "output_tokens");
  }
  // On a complete reply this member may be null. Looking up "reason" in it then finds nothing, and
  // truncated stays false.
  if (const Json* details = member(reply, "incomplete_details")) {
    r.truncated = is_string(member(*details, "reason"), "max_output_tokens");
  }
  return r;
}

// Prefers the vendor's own message and sorts the status into errors. Unavailable covers key,
// credit, limit and server trouble; what remains, such as 400 or 404, is Failed because the
// request itself was turned down.
ModelError http_error(Provider p, std::uint16_t status, std::string_view body) {
  std::optional<std::string> message;
  if (auto parsed = text::parse_json(body)) {
    if (const Json* error = member(*parsed, "error")) {
      if (const Json* m = member(*error, "message"); m && m->is_string()) message = m->get<std::string>();
    }
  }
  // Not JSON, or no message: the start of the page as it came.
  const std::string detail = message ? std::move(*message) : std::string(text::take_code_points(body, kDetailCharacters));
  const std::string_view name = display_name(p);
  if (status == 401 || status == 403) return ModelError::unavailable(fmt::format(sentence::kRefusedKey, name, detail));
  if (status == 402) return ModelError::unavailable(fmt::format(sentence::kNoCredit, name, detail));
  if (status == 429) return ModelError::unavailable(fmt::format(sentence::kLimited, name, detail));
  if (status >= 500 && status <= 599) {
    return ModelError::unavailable(fmt::format(sentence::kTrouble, name, status, detail));
  }
  return ModelError::failed(fmt::format(sentence::kReturned, name, status, detail));
}

ModelError unreachable_error(Provider p, const net::Error& e) {
  // Checked first, so that a call the caller stopped is not reported as a vendor that cannot be
  // reached.
  if (e.cancelled()) return ModelError::failed(std::string(sentence::kStopped));
  if (e.timed_out()) {
    return ModelError::unavailable(fmt::format(sentence::kNoAnswerWithin, display_name(p), kOneShotSeconds, e.message));
  }
  return ModelError::unavailable(fmt::format(sentence::kUnreachable, display_name(p), e.message));
}

// Runs key, body, send, status, size, parse and text in that order, and each step returns its own
// error. Nothing is sent without a key, and the request's temperature reaches only the Anthropic
// body.
Answer one_shot(Provider p, std::string_view model, const model::Request& request, std::stop_token stop) {
  const std::optional<std::string> key = providers::key(p);
  if (!key) return refuse(ModelError::unavailable(fmt::format(sentence::kNoKey, display_name(p))));

  const std::string system = request.system.value_or("");
  const std::array<Message, 1> messages = {Message{"user", request.prompt}};
  const std::uint32_t limit = request.max_tokens.value_or(kDefaultLimit);
  const Json body = p == Provider::openai
                        ? openai_body(model, system, messages, openai_output_budget(model, limit),
                                      openai_effort(model), false)
                        : anthropic_body(model, system, messages, request.temperature, limit, false);

  auto http = client(one_shot_limit());
  if (!http) return refuse(std::move(http.error()));
  auto response = debuglog::send_logged(*http, post(p, *key, body), stop);
  if (!response) return refuse(unreachable_error(p, response.error()));
  if (!response->ok()) {
    // Reading the error body can itself fail; then the broken connection is reported instead of
    // the status.
    auto said = response->excerpt(net::kMaxErrorBody);
    if (!said) return refuse(unreachable_error(p, said.error()));
    return refuse(http_error(p, static_cast<std::uint16_t>(response->status()), *said));
  }
  auto text = response->text(model::kMaxAnswerBytes);
  // Handled apart from other read errors, because an answer over the size limit did arrive and
  // must not be called unreachable.
  if (!text && text.error().too_large()) {
    return refuse(ModelError::failed(
        fmt::format(sentence::kAnswerTooLong, display_name(p), text::size_text(model::kMaxAnswerBytes))));
  }
  if (!text) return refuse(unreachable_error(p, text.error()));

  auto parsed = text::parse_json(*text);
  if (!parsed) return refuse(ModelError::failed(fmt::format(sentence::kUnreadable, display_name(p), parsed.error())));
  Reading reading = p == Provider::openai ? read_openai(*parsed) : read_anthropic(*parsed);
  // A view into reading.text, so `reading` must stay alive and unchanged until c.text takes its
  // copy.
  const std::string_view answer = text::trim(reading.text);
  // Whitespace alone counts as nothing. This also catches a reply that hit its output limit before
  // any text, which ends as an empty error and not as a truncated completion.
  if (answer.empty()) return refuse(ModelError::empty(fmt::format(sentence::kReturnedNothing, model)));

  model::Completion c;
  c.input_tokens = reading.input_tokens;
  c.output_tokens = reading.output_tokens;
  c.text = std::string(answer);
  c.route = std::string(p == Provider::claude ? "claude" : "openai");
  const Json* named = member(*parsed, "model");
  c.model = named && named->is_string() ? named->get<std::string>() : std::string(model);
  c.truncated = reading.truncated;
  return c;
}

}  // namespace ovel::api
