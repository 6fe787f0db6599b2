// The vocabulary every one-shot model call is described in. So far: the
// routes a call can take. A route is written to JSON as its lower-case name,
// alone, as a value or in a list of routes, and read back from exactly those
// names (letter case counts).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/json_record.h"
#include "text/result.h"

namespace ovel::model {

// In this order.
enum class Route : std::uint8_t {
  local,   // the local model server on this machine
  claude,  // the founder's own Anthropic account
  ovel,    // the cloud service's relay, reached with the founder's sign-in
  openai,  // the founder's own OpenAI account
};

inline constexpr std::array<Route, 4> kRoutes = {Route::local, Route::claude, Route::ovel, Route::openai};

constexpr std::array<std::string_view, 4> json_variant_names(text::Tag<Route>) {
  return {"local", "claude", "ovel", "openai"};
}

// "local", "claude", "ovel" or "openai".
std::string_view route_name(Route route);

// Exactly one of the four names; anything else fails with the reader's
// unknown-variant message, which quotes the text and names the four.
[[nodiscard]] Result<Route> parse_route(std::string_view name);

}  // namespace ovel::model
