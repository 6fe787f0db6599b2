// The per-user folder the application keeps its data in: the index, the web
// view's storage. $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
// The folder is not created here; whoever writes first creates it.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace ovel::platform {

[[nodiscard]] Result<std::filesystem::path> data_dir(std::string_view identifier);

}  // namespace ovel::platform
