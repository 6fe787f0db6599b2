// The update server's loopback override (updates.h).
#include "hosts/updates.h"

#include <cstdlib>

#include "hosts/hosts.h"

namespace ovel::hosts {

// The permission gate comes before the variable is read, and the manifest path's `{{...}}`
// placeholders are appended as they stand, not filled in here.
std::optional<std::string> update_endpoint_override() {
  if (!environment_overrides_allowed()) return std::nullopt;
  const char* value = std::getenv(kUpdateOverrideVariable.data());
  if (!value || !is_loopback_origin(value)) return std::nullopt;
  return std::string(value) + std::string(kUpdatePath);
}

}  // namespace ovel::hosts
