// Opening addresses and files with the founder's default applications. The
// only way a link leaves the window.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace ovel::platform {

// Opens a URL (https:, mailto:, file:) with its default handler. Fails with
// the system's reason.
[[nodiscard]] Status open_uri(std::string_view uri);
// Opens a file or folder with its default application.
[[nodiscard]] Status open_path(const std::filesystem::path& path);

}  // namespace ovel::platform
