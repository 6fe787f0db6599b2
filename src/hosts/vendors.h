// Where the two model vendors' APIs live: the founder's own Anthropic and
// OpenAI accounts are reached there with the founder's keys.
//
//   auto url = fmt::format("{}/v1/messages", hosts::vendors().anthropic);
//
// The base addresses are build settings (https origins). A test points them
// at a loopback fake through an override that takes nothing but loopback
// origins, so that no build can be talked into sending a key anywhere else,
// nor in the clear off this machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::hosts {

// Origins without a trailing slash: the URL of a path is "{}{}".
struct Vendors {
  std::string anthropic;
  std::string openai;

  friend bool operator==(const Vendors&, const Vendors&) = default;
};

// The build's addresses.
Vendors built_vendors();

// The override when one is in force, else the build's.
Vendors vendors();

// The environment variable through which a program under test is pointed at
// a fake vendor: {"anthropic": ORIGIN, "openai": ORIGIN}, both loopback.
// Read only where the environment's overrides are allowed (hosts.h).
inline constexpr std::string_view kVendorOverrideVariable = "OVEL_VENDOR_HOSTS";

// Reads and checks the JSON form (both members loopback origins, as
// is_loopback_origin says).
[[nodiscard]] Result<Vendors> read_vendor_override(std::string_view json);
std::string vendor_override_json(const Vendors& v);

// Puts `v` in force for this process, in place of the environment's; fails
// without a change when an origin is not loopback. nullopt removes every
// override, the environment's included, until the next call.
[[nodiscard]] Status set_vendor_override(std::optional<Vendors> v);

}  // namespace ovel::hosts
