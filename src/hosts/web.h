// Where the public web services the program asks without the founder's
// sign-in live: the web-search API (with the founder's own key) and the two
// weather APIs (geocoding and forecast).
//
//   auto url = fmt::format("{}/res/v1/web/search?{}", hosts::web().search, query);
//
// The base addresses are build settings (https origins). A test points them
// at loopback fakes through an override that takes nothing but loopback
// origins, so that no build can be talked into sending the search key
// anywhere else. The same override may name `pages`: a loopback origin that
// the agent's page reading connects to in place of the public address it
// found and checked, so that a test of that road reaches its own fake and
// nothing leaves the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::hosts {

// Origins without a trailing slash: the URL of a path is "{}{}".
struct Web {
  std::string search;     // the web-search API
  std::string geocoding;  // place names to coordinates
  std::string forecast;   // the current weather at coordinates
  // Tests only: where page fetches connect, whatever address they resolved.
  std::optional<std::string> pages;

  friend bool operator==(const Web&, const Web&) = default;
};

// The build's addresses (no `pages`).
Web built_web();

// The override when one is in force, else the build's.
Web web();

// The environment variable through which a program under test is pointed at
// the fakes: {"search","geocoding","forecast"[,"pages"]}, all loopback.
// Read only where the environment's overrides are allowed (hosts.h).
inline constexpr std::string_view kWebOverrideVariable = "OVEL_WEB_HOSTS";

// Reads and checks the JSON form (every member a loopback origin, as
// is_loopback_origin says).
[[nodiscard]] Result<Web> read_web_override(std::string_view json);
std::string web_override_json(const Web& w);

// Puts `w` in force for this process, in place of the environment's; fails
// without a change when an origin is not loopback. nullopt removes every
// override, the environment's included, until the next call.
[[nodiscard]] Status set_web_override(std::optional<Web> w);

}  // namespace ovel::hosts
