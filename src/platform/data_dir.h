// The per-user folder the application keeps its data in: the index, the web
// view's storage. $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
// And the folder of what can be fetched again (downloads on their way):
// $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>. Neither folder
// is created here; whoever writes first creates it.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace ovel::platform {

// The name of the application's own folder inside each of the two.
inline constexpr std::string_view kAppFolder = "app.ovel.desktop";

[[nodiscard]] Result<std::filesystem::path> data_dir(std::string_view identifier);
[[nodiscard]] Result<std::filesystem::path> cache_dir(std::string_view identifier);

// The data folder holds the founder's mail, ledger and chats, so it is the
// founder's alone: creates it (with any missing ancestor) when it is not
// there, and takes every access of group and others off it, as an older
// version or a wide umask may have left it. What lies inside needs no walk:
// nobody else can reach it through a folder they cannot enter. Fails with
// the folder and the system's text.
[[nodiscard]] Status make_private(const std::filesystem::path& folder);

}  // namespace ovel::platform
