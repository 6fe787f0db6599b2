// Every sentence of the agents module, in one place.
#pragma once

#include <string_view>

namespace ovel::agents {

// fmt templates: the text as given.
inline constexpr std::string_view kUnknownTier = "unknown capability tier `{}`";
inline constexpr std::string_view kUnknownRoute = "unknown route `{}`";
// A cloud agent whose route is neither "default" nor a route's name.
inline constexpr std::string_view kUnknownModelRoute = "unknown model route `{}`";

}  // namespace ovel::agents
