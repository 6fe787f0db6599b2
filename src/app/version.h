// The program's version text, in one place: the application context, the
// trace export's resource and scope, and whatever else names the release.
// Header-only, so that modules below the application can name it without
// linking the application.
#pragma once

#include <string_view>

namespace ovel::app {

inline constexpr std::string_view kVersion = "0.22.0";

}  // namespace ovel::app
