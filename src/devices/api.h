// One authorised JSON request to the API service, the road the device and
// brief-lock endpoints share.
//
//   auto answer = devices::send(state, "POST", "/v1/devices", text::to_json(registration), stop);
//   if (!answer) return std::unexpected(answer.error());
//   if (answer->status != 200) return std::unexpected(cloud::classify(answer->status, answer->body));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "cloud/errors.h"
#include "text/json.h"

namespace ovel::devices {

template <class T>
using CloudResult = std::expected<T, cloud::CloudError>;

// An answered request: the status and the whole body as text.
struct ApiAnswer {
  std::uint16_t status = 0;
  std::string body;

  friend bool operator==(const ApiAnswer&, const ApiAnswer&) = default;
};

// The API service's base address: the host table's (hosts::hosts().api),
// staging when OVEL_ENV is exactly "stage" or "staging".
std::string api_host();

// `method` to api_host() followed by `path` (which starts with '/' and may
// carry a query), with the bearer token of auth::access_token in an
// Authorization header marked secret and, when given, `body` as JSON; sent
// through the debug log. Fails with the session's CloudError (NotSignedIn or
// Other, nothing sent) or, when nothing answered, Other "could not reach
// Ovel: …". Any answered status is an answer: the caller judges it. A body
// that cannot be read whole counts as empty.
[[nodiscard]] CloudResult<ApiAnswer> send(auth::AuthState& state, std::string_view method, std::string_view path,
                                          const std::optional<text::Json>& body, std::stop_token stop = {});

}  // namespace ovel::devices
