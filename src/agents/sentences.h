// Every sentence of the agents module, in one place.
#pragma once

#include <string_view>

namespace ovel::agents {

// fmt templates: the text as given.
inline constexpr std::string_view kUnknownTier = "unknown capability tier `{}`";
inline constexpr std::string_view kUnknownRoute = "unknown route `{}`";
// A cloud agent whose route is neither "default" nor a route's name.
inline constexpr std::string_view kUnknownModelRoute = "unknown model route `{}`";

// The agents table (rows.h): a stored word its parser refused, with the
// column's index and name and the parser's sentence; a failed upsert, with
// the agent's name and SQLite's text.
inline constexpr std::string_view kBadColumnText = "cannot read text in column {} ({}): {}";
inline constexpr std::string_view kCannotStoreAgent = "cannot store agent {}: {}";

}  // namespace ovel::agents
