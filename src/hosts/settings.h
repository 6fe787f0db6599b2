// The build's settings of where the cloud service lives.
//
// Set at configure time (cmake -DOVEL_CLOUD_DOMAIN=...); linking ovel::hosts
// brings the definitions, and a target that includes this header without it
// does not compile.
#pragma once

#include <algorithm>
#include <string_view>

namespace ovel::hosts {

// The registrable domain under which the cloud's production hosts live (the
// API and identity services, the web app, the update server, the telemetry
// collector); the staging hosts lie outside it. Code that recognises the
// cloud's own hosts, such as the debug log withholding their bodies, compares
// against this one value.
inline constexpr std::string_view kCloudDomain = OVEL_CLOUD_DOMAIN;

// A bare host name: a host or any subdomain matches it by equality or by a
// dot before it, so a scheme, port, path or outer dot would match nothing.
static_assert(!kCloudDomain.empty() && !kCloudDomain.starts_with('.') && !kCloudDomain.ends_with('.') &&
                  std::ranges::none_of(kCloudDomain, [](char c) { return c == ':' || c == '/' || c == ' '; }),
              "OVEL_CLOUD_DOMAIN must be a bare domain such as ovel.app");

}  // namespace ovel::hosts
