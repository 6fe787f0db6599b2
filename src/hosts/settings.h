// The build's settings of where the cloud service lives.
//
// Set at configure time (cmake -DOVEL_CLOUD_DOMAIN=..., -DOVEL_API_URL=...);
// linking ovel::hosts brings the definitions, and a target that includes this
// header without it does not compile. The checks below refuse, at compile
// time, a value that would make a base address plus "/v1/..." anything but a
// plain https URL.
#pragma once

#include <algorithm>
#include <string_view>

namespace ovel::hosts {

// The registrable domain under which the cloud's production hosts live (the
// API and identity services, the web app, the update server, the telemetry
// collector); the staging hosts lie outside it. Code that recognises the
// cloud's own hosts, such as the debug log withholding their bodies, compares
// against this one value (hosts::cloud_domain(), which a test override may
// replace).
inline constexpr std::string_view kCloudDomain = OVEL_CLOUD_DOMAIN;

// The base addresses: https origins, no path and no trailing slash, so that
// "{}{}" with a path beginning with a slash is the URL.
inline constexpr std::string_view kIdentityUrl = OVEL_IDENTITY_URL;
inline constexpr std::string_view kApiUrl = OVEL_API_URL;
inline constexpr std::string_view kAppUrl = OVEL_APP_URL;
inline constexpr std::string_view kStagingIdentityUrl = OVEL_STAGING_IDENTITY_URL;
inline constexpr std::string_view kStagingApiUrl = OVEL_STAGING_API_URL;
inline constexpr std::string_view kStagingAppUrl = OVEL_STAGING_APP_URL;

// The update server's host; the application's update endpoint is built on it.
inline constexpr std::string_view kUpdateHost = OVEL_UPDATE_HOST;

// The model vendors' API base addresses (the founder's own keys go there).
inline constexpr std::string_view kAnthropicUrl = OVEL_ANTHROPIC_URL;
inline constexpr std::string_view kOpenAiUrl = OVEL_OPENAI_URL;

// The public web services reached without the founder's sign-in: the
// web-search API (the founder's own key goes there) and the two weather APIs.
inline constexpr std::string_view kSearchUrl = OVEL_SEARCH_URL;
inline constexpr std::string_view kGeocodingUrl = OVEL_GEOCODING_URL;
inline constexpr std::string_view kForecastUrl = OVEL_FORECAST_URL;

// What the first label of a staging host ends in ("ovel-api-staging"): the
// debug log recognises the staging API's deployments by the label without it.
inline constexpr std::string_view kStagingSuffix = "-staging";

namespace detail {

constexpr bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A bare lower-case host name: a host or any subdomain matches it by equality
// or by a dot before it, so a scheme, port, path or outer dot would match
// nothing.
constexpr bool is_bare_host(std::string_view h) {
  return !h.empty() && !h.starts_with('.') && !h.ends_with('.') && std::ranges::all_of(h, is_host_char);
}

constexpr bool is_https_origin(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  std::string_view rest = url.substr(scheme.size());
  if (auto colon = rest.find(':'); colon != std::string_view::npos) {
    std::string_view port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    rest = rest.substr(0, colon);
  }
  return is_bare_host(rest);
}

}  // namespace detail

static_assert(detail::is_bare_host(kCloudDomain), "OVEL_CLOUD_DOMAIN must be a bare domain such as ovel.app");
static_assert(detail::is_bare_host(kUpdateHost), "OVEL_UPDATE_HOST must be a bare host such as updates.ovel.app");
static_assert(detail::is_https_origin(kIdentityUrl) && detail::is_https_origin(kApiUrl) &&
                  detail::is_https_origin(kAppUrl) && detail::is_https_origin(kStagingIdentityUrl) &&
                  detail::is_https_origin(kStagingApiUrl) && detail::is_https_origin(kStagingAppUrl),
              "the cloud base addresses must be https origins without a path or a trailing slash");
static_assert(detail::is_https_origin(kAnthropicUrl) && detail::is_https_origin(kOpenAiUrl),
              "the model vendors' base addresses must be https origins without a path or a trailing slash");
static_assert(detail::is_https_origin(kSearchUrl) && detail::is_https_origin(kGeocodingUrl) &&
                  detail::is_https_origin(kForecastUrl),
              "the web services' base addresses must be https origins without a path or a trailing slash");

}  // namespace ovel::hosts
