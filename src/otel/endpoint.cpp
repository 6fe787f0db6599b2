// The collector's address and the ingest token (see endpoint.h).
#include "otel/endpoint.h"

#include <array>

#include "otel/sentences.h"

namespace ovel::otel {
namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kTracesPath = "/v1/traces";

// Private keys of other services: a GitHub personal token, a PostHog personal
// key, an OpenAI secret key and a Stripe secret key.
constexpr std::array<std::string_view, 4> kPrivatePrefixes = {"ghp_", "phx_", "sk-", "sk_"};

bool is_this_machine(std::string_view host) {
  if (host.starts_with('[')) host.remove_prefix(1);
  while (host.ends_with(']')) host.remove_suffix(1);
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

// The bracket case comes first because an IPv6 address holds colons itself: "[::1]:4318/x" gives
// "[::1]", while "localhost:4318/x" gives "localhost".
std::string_view host_of(std::string_view rest) {
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    return close == std::string_view::npos ? rest : rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find_first_of(":/?"));
}

Status check_endpoint(std::string_view address) {
  if (address.starts_with(kHttps)) {
    if (host_of(address.substr(kHttps.size())).empty()) return fail(std::string(sentence::kNoHost));
    return {};
  }
  if (address.starts_with(kHttp)) {
    if (is_this_machine(host_of(address.substr(kHttp.size())))) return {};
    return fail(std::string(sentence::kHttpOnlyHere));
  }
  return fail(std::string(sentence::kNoScheme));
}

std::string traces_url(std::string_view address) {
  while (address.ends_with('/')) address.remove_suffix(1);
  std::string url(address);
  if (!address.ends_with(kTracesPath)) url += kTracesPath;
  return url;
}

std::string auth_header(std::string_view token) {
  // Expects a trimmed token: a stray space at the end would count as a scheme and lose the "Bearer
  // ".
  if (token.find(' ') != std::string_view::npos) return std::string(token);
  return "Bearer " + std::string(token);
}

bool is_publishable(std::string_view token) {
  for (std::string_view prefix : kPrivatePrefixes)
    if (token.starts_with(prefix)) return false;
  // An empty token passes too, having no prefix.
  return true;
}

}  // namespace ovel::otel
