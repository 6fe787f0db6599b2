// The founder's own Anthropic and OpenAI accounts over the vendors' HTTP
// APIs: the client, the endpoints and their key headers, the bodies of a
// one-shot (not streamed) call, the readers of its reply, the sentences of
// a failed exchange, and the one-shot call itself.
//
//   auto answer = api::one_shot(providers::Provider::claude, "claude-sonnet-5-5", request, stop);
//
// Anthropic is the Messages API (/v1/messages, `x-api-key` and
// `anthropic-version`), OpenAI the Responses API (/v1/responses, a bearer
// key). Keys travel only in secret headers (never logged, never in a debug
// row); a request follows no redirect. Apart from one_shot, nothing here
// reads settings or the keychain: callers pass the provider, model and key.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "vocabulary/model.h"
#include "net/client.h"
#include "net/request.h"
#include "providers/actions.h"
#include "text/json.h"

namespace ovel::api {

using Provider = providers::Provider;
using Answer = std::expected<model::Completion, model::ModelError>;

// "Anthropic" or "OpenAI", as every sentence names the vendor.
std::string_view display_name(Provider p);

// The seconds the one-shot sentences quote: the overall bound of one call.
inline constexpr int kOneShotSeconds = 180;

// The overall bound one_shot gives its client: 180 s for the program; a test
// scales it with ScopedOneShotLimit (the sentences keep saying 180).
std::chrono::milliseconds one_shot_limit();

class ScopedOneShotLimit {
 public:
  explicit ScopedOneShotLimit(std::chrono::milliseconds limit);
  ~ScopedOneShotLimit();
  ScopedOneShotLimit(const ScopedOneShotLimit&) = delete;
  ScopedOneShotLimit& operator=(const ScopedOneShotLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// A client that connects within 10 s, bounded overall by `total` when one is
// given, following no redirect. Failed with the client's text when it
// cannot be built.
[[nodiscard]] std::expected<net::Client, model::ModelError> client(
    std::optional<std::chrono::milliseconds> total = std::nullopt);

// The provider's endpoint under hosts::vendors(): ".../v1/messages" or
// ".../v1/responses".
std::string endpoint(Provider p);

// A POST of `body` as JSON to `url` with the provider's key headers:
// x-api-key and anthropic-version "2023-06-01" for claude, Authorization
// "Bearer {key}" for openai, each key a secret header.
net::Request post_to(Provider p, std::string_view url, std::string_view key, const text::Json& body);
// post_to the provider's endpoint.
net::Request post(Provider p, std::string_view key, const text::Json& body);

// One turn of a one-shot conversation.
struct Message {
  std::string role;
  std::string content;
};

// {model, max_tokens, messages [{role, content}], stream, system (only when
// not empty), temperature (only when given and the model is a claude-haiku,
// claude-sonnet-4 or claude-opus-4 one)}.
text::Json anthropic_body(std::string_view model, std::string_view system, std::span<const Message> messages,
                          std::optional<float> temperature, std::uint32_t max_tokens, bool stream);

// {model, input [{role, content}], max_output_tokens, store false, stream,
// instructions (only when not empty), reasoning {effort} (only when given)}.
text::Json openai_body(std::string_view model, std::string_view system, std::span<const Message> messages,
                       std::uint32_t budget, std::optional<std::string_view> effort, bool stream);

// "none" for gpt-6-sol, gpt-6-luna, gpt-5.6-sol, gpt-5.6-luna, gpt-5.6-terra
// and every gpt-5.4 name; "low" for any other.
std::string_view openai_effort(std::string_view model);

// The limit as it is for the "none" models; for the others the limit plus
// 4096 for reasoning, at most the largest 32-bit count.
std::uint32_t openai_output_budget(std::string_view model, std::uint32_t limit);

// What a one-shot reply says. A reply without the expected members reads as
// empty text and absent counts.
struct Reading {
  std::string text;
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  bool truncated = false;  // stopped at the output limit

  friend bool operator==(const Reading&, const Reading&) = default;
};

// The text blocks joined with nothing between; input = anthropic_input of
// `usage` when there is one; "max_tokens" is truncated.
Reading read_anthropic(const text::Json& reply);
// The output_text parts of the message items joined; usage's counts;
// incomplete_details.reason "max_output_tokens" is truncated.
Reading read_openai(const text::Json& reply);

// input_tokens + cache_creation_input_tokens + cache_read_input_tokens, each
// counted only when it is a whole non-negative number.
std::uint64_t anthropic_input(const text::Json& usage);

// The sentence of a refused request (401/403 key, 402 credit, 429 limit,
// 5xx trouble: Unavailable; any other status Failed). Its detail is the
// body's error.message, else its first 300 characters.
model::ModelError http_error(Provider p, std::uint16_t status, std::string_view body);

// No answer: a time-out says it did not answer within 180 s, anything else
// that the vendor could not be reached (both Unavailable); a call stopped
// through its token is Failed "stopped".
model::ModelError unreachable_error(Provider p, const net::Error& e);

// One non-streamed call with the founder's key: system prompt and one user
// message, at most max_tokens (1024 when absent) out. `model` is settled by
// the caller. The completion's model is the reply's own "model" when it
// names one; ms is left 0.
[[nodiscard]] Answer one_shot(Provider p, std::string_view model, const model::Request& request,
                              std::stop_token stop = {});

}  // namespace ovel::api
