// The authorised JSON request to the API service (api.h).
#include "devices/api.h"

#include <fmt/format.h>

#include "auth/session.h"
#include "debuglog/send.h"
#include "devices/sentences.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/request.h"

namespace ovel::devices {

// Builds an API request from the host table's base address, a path and a session token, and
// reduces the answer to a status and text. A missing token ends the call before anything is sent,
// and a transport failure becomes a CloudError.
std::string api_host() { return hosts::hosts().api; }

CloudResult<ApiAnswer> send(auth::AuthState& state, std::string_view method, std::string_view path,
                            const std::optional<text::Json>& body, std::stop_token stop) {
  auto token = auth::access_token(state, stop);
  if (!token) return std::unexpected(cloud::to_cloud_error(token.error()));

  const std::string url = api_host() + std::string(path);
  net::Request request = body ? net::Request::json(std::string(method), url, *body)
                              : net::Request{.method = std::string(method), .url = url};
  request.secret_header("Authorization", fmt::format("Bearer {}", *token));
  auto response = debuglog::send_logged(hosts::client(), request, stop);
  if (!response) {
    return std::unexpected(
        cloud::CloudError::other(fmt::format(fmt::runtime(sentence::kUnreachable), response.error().message)));
  }
  // Successful and failed answers are read under separate size limits. A failed read still passes
  // the status on with empty text, so callers that need a record must be ready for a 200 without
  // one.
  auto text = response->ok() ? response->text(net::kMaxListBody) : response->excerpt(net::kMaxErrorBody);
  return ApiAnswer{static_cast<std::uint16_t>(response->status()), text ? std::move(*text) : std::string()};
}

}  // namespace ovel::devices
