// The client of the identity service's token endpoint, shared by the
// sign-in's code exchange and the session's renewal. A token request goes
// out with the plain shared client, not the logged send: it writes its own
// debug-log line, which never receives the form or the answer's body.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/sign_in.h"
#include "auth/tokens.h"

namespace ovel::auth {

// The failure of one token request.
struct TokenEndpointError {
  std::string message;              // the sentence for the founder
  std::optional<std::string> code;  // the OAuth `error` a failure answer carried
  std::optional<int> status;        // the HTTP status, when an answer came

  friend bool operator==(const TokenEndpointError&, const TokenEndpointError&) = default;
};

// POSTs `form` (application/x-www-form-urlencoded, pairs in the given order,
// no authorisation) to auth::id_host() + /api/auth/oauth2/token with
// hosts::client(), then writes one `http` line. A 2xx answer that reads as a
// token answer gives Tokens with expires_at = now() + expires_in (3600 when
// absent, the clock read once the answer was read), an empty refresh token
// when it had none and its scope as it came. Failures, each with its
// sentence: no answer; a refusal, quoting the trimmed body's first 300
// characters, or saying the service failed (5xx) or gave no reason; a 2xx
// that does not read.
[[nodiscard]] std::expected<Tokens, TokenEndpointError> post_token(const Form& form, std::stop_token stop = {});

// The `error` code of a failure answer: its body is a JSON object whose
// `error`, when present and not null, is a string. None otherwise.
std::optional<std::string> read_oauth_error(std::string_view body);

}  // namespace ovel::auth
