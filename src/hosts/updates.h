// Where the update manifest is asked for: the build's update server (the
// configuration's endpoint), or, for a program under test, a loopback
// origin named in the environment. The override takes nothing but loopback
// origins, so that no build can be talked into fetching its updates from
// another machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovel::hosts {

inline constexpr std::string_view kUpdateOverrideVariable = "OVEL_UPDATE_SERVER";
// The manifest path under the server's origin.
inline constexpr std::string_view kUpdatePath = "/v1/{{target}}/{{arch}}/{{current_version}}";

// The override's manifest address ("{origin}{kUpdatePath}") when
// OVEL_UPDATE_SERVER holds a loopback origin (is_loopback_origin) and the
// environment's overrides are allowed (hosts.h); none when it is unset,
// names anything else, or the build does not listen to it.
std::optional<std::string> update_endpoint_override();

}  // namespace ovel::hosts
