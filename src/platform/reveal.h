// Showing a file selected in the founder's file manager.
#pragma once

#include <filesystem>

#include "text/result.h"

namespace ovel::platform {

// Asks the file manager to show `path` selected
// (org.freedesktop.FileManager1.ShowItems on the session bus); where no file
// manager answers, opens the folder that holds it with its default
// application. For paths the caller has already confined.
[[nodiscard]] Status reveal(const std::filesystem::path& path);

}  // namespace ovel::platform
