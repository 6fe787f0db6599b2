// One request to the identity service's token endpoint (token_endpoint.h).
#include "auth/token_endpoint.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "auth/sentences.h"
#include "debuglog/log.h"
#include "debuglog/place.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/request.h"
#include "net/status.h"
#include "rt/clock.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::auth {
namespace {

// The most of a refusal's body quoted to the founder, in characters.
constexpr std::size_t kQuotedCharacters = 300;
// The lifetime of an answer that gives none.
constexpr std::uint64_t kDefaultLifetimeSeconds = 3600;

// The endpoint's answer to a grant it accepted; other members are skipped.
struct TokenResponse {
  std::string access_token;
  // Absent becomes an empty string in Tokens, which renew() replaces with the old refresh token.
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> scope;
};

// Found by argument-dependent lookup through the Tag's type argument, so it must stay in the same
// namespace as TokenResponse.
constexpr auto json_shape(text::Tag<TokenResponse>) {
  return text::shape<TokenResponse>("TokenResponse", text::member("access_token", &TokenResponse::access_token),
                                    text::member("refresh_token", &TokenResponse::refresh_token),
                                    text::member("expires_in", &TokenResponse::expires_in),
                                    text::member("scope", &TokenResponse::scope))
      .reading_only();
}

// The endpoint's answer to a grant it refused (RFC 6749 section 5.2).
struct OAuthErrorBody {
  std::optional<std::string> error;
};

constexpr auto json_shape(text::Tag<OAuthErrorBody>) {
  return text::shape<OAuthErrorBody>("OAuthErrorBody", text::member("error", &OAuthErrorBody::error)).reading_only();
}

template <class... Args>
std::string say(std::string_view sentence, Args&&... args) {
  return fmt::format(fmt::runtime(sentence), std::forward<Args>(args)...);
}

std::uint64_t millis_since(rt::Monotonic start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - start).count();
  // A negative count cast to unsigned would become a huge duration, so it is held at 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// now() + lifetime, held at the largest instant rather than wrapping round
// to a time long past.
std::uint64_t expiry_after(std::uint64_t lifetime) {
  const std::uint64_t t = now();
  // Compares by subtraction because the sum itself could wrap. With t = 1000, a lifetime of 3600
  // gives 4600, while any lifetime above the maximum less 1000 gives the maximum.
  return lifetime > std::numeric_limits<std::uint64_t>::max() - t ? std::numeric_limits<std::uint64_t>::max()
                                                                  : t + lifetime;
}

// Picks the sentence by body first, then by status. A 503 with text quotes the text, an empty 503
// blames the service, and an empty 403 says no reason was given.
std::string refusal_message(int status, std::string_view body) {
  const std::string readable = text::to_valid_utf8(body);
  // `detail` is a view into `readable`, which must therefore outlive it. Repairing the UTF-8 first
  // lets the cut fall between whole characters, and trimming makes a body of blanks count as
  // empty.
  const std::string_view detail = text::take_code_points(text::trim(readable), kQuotedCharacters);
  const std::string line = net::status_line(status);
  if (!detail.empty()) return say(sentence::kRefusedSaying, line, detail);
  if (status >= 500 && status <= 599) return say(sentence::kServiceFailed, line);
  return say(sentence::kRefusedSilently, line);
}

}  // namespace

// Gives nullopt both for a body that cannot be read as this JSON and for one without an `error`
// member; post_token treats the two alike.
std::optional<std::string> read_oauth_error(std::string_view body) {
  auto read = text::read_json<OAuthErrorBody>(body);
  if (!read) return std::nullopt;
  return std::move(read->error);
}

std::expected<Tokens, TokenEndpointError> post_token(const Form& form, std::stop_token stop) {
  const rt::Monotonic start = rt::clock().monotonic();
  const std::string url = fmt::format("{}{}", id_host(), kTokenPath);
  // Sent straight through the client and logged by hand below, so that the notes can be limited to
  // the OAuth error code and the form's secrets stay out of them.
  auto response = hosts::client().send(net::Request::form("POST", url, form), stop);
  const std::uint64_t ms = millis_since(start);
  if (!response) {
    debuglog::http("POST", url, std::nullopt, false, ms, debuglog::describe(response.error()));
    // No reply means no code and no status, and without a code renew() keeps the stored session.
    return std::unexpected(TokenEndpointError{say(sentence::kUnreachable, response.error().message), {}, {}});
  }
  const int status = response->status();
  // A body that cannot be read becomes empty. After a success status the JSON read below then
  // fails as an unreadable reply; after a refusal, refusal_message falls back to a sentence
  // without a quote.
  const std::string body = (net::is_success(status) ? response->text(net::kMaxListBody)
                                                    : response->excerpt(net::kMaxErrorBody))
                               .value_or(std::string());
  const auto logged_status = static_cast<std::uint16_t>(status);

  if (!net::is_success(status)) {
    // Read before the error is built, because the log note needs the code before it is moved out.
    std::optional<std::string> code = read_oauth_error(body);
    debuglog::http("POST", url, logged_status, false, ms,
                   code ? say(sentence::kOAuthErrorNote, *code) : std::string(sentence::kNoOAuthErrorNote));
    return std::unexpected(TokenEndpointError{refusal_message(status, body), std::move(code), status});
  }

  // Logged as a success on the status alone, before the body is parsed, so an unreadable reply
  // still appears in the log as a successful request.
  debuglog::http("POST", url, logged_status, true, ms, std::nullopt);
  auto answer = text::read_json<TokenResponse>(body);
  if (!answer) return std::unexpected(TokenEndpointError{say(sentence::kUnreadableReply, answer.error()), {}, status});
  // The lifetime is turned into an absolute expiry here, counted from the moment the reply has
  // been read. A reply without expires_in gets 3600 seconds.
  return Tokens{
      std::move(answer->access_token),
      std::move(answer->refresh_token).value_or(std::string()),
      expiry_after(answer->expires_in.value_or(kDefaultLifetimeSeconds)),
      std::move(answer->scope),
  };
}

}  // namespace ovel::auth
