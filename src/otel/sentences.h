// The trace export's sentences and failure classes, in one place.
#pragma once

#include <string_view>

namespace ovel::otel::sentence {

// The collector address refused by check_endpoint.
inline constexpr std::string_view kNoHost = "that address has no host";
inline constexpr std::string_view kHttpOnlyHere = "http is only allowed to a collector on this machine — use https";
inline constexpr std::string_view kNoScheme = "a collector address starts with http:// or https://";

}  // namespace ovel::otel::sentence

namespace ovel::otel::failure {

// The export's failure classes that are not telemetry::classify's.
inline constexpr std::string_view kTokenNotPublishable = "token_not_publishable";
inline constexpr std::string_view kRefused = "refused";
inline constexpr std::string_view kRateLimited = "rate_limited";
// "http_{}" with the status.
inline constexpr std::string_view kHttpStatus = "http_{}";

}  // namespace ovel::otel::failure
