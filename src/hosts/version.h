// The program's version text, in one place: the application context, the
// trace export's resource and scope, and whatever else names the release.
// A setting of the build like the hosts beside it, so that every module that
// names the release, the application's among them, reaches it from below.
#pragma once

#include <string_view>

namespace ovel::hosts {

inline constexpr std::string_view kVersion = "0.22.0";

}  // namespace ovel::hosts
