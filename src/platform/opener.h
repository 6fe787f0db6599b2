// Opening addresses and files with the founder's default applications. The
// only way a link leaves the window.
//
// Links come from mail and web pages, so open_uri hands the desktop only
// the kinds the program means to open: web links (https, http), mail links
// (mailto), and file: URLs of paths inside a folder the program made itself
// (the data folder, a quest's folder). Anything else (javascript:, smb:,
// another program's scheme, a file elsewhere) is refused with a sentence
// before the desktop sees it.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/result.h"

namespace ovel::platform {

// Whether open_uri would hand `uri` to the desktop: success, or the sentence
// of the refusal. The scheme is matched without regard to case. A file: URL
// must name a local path (no host but "localhost") that exists and, with
// every link in it followed, lies inside a folder given to note_own_folder.
[[nodiscard]] Status check_openable(std::string_view uri);
// Opens an admitted URL with its default handler. Fails with the refusal of
// check_openable, or with the system's reason.
[[nodiscard]] Status open_uri(std::string_view uri);
// Opens a file or folder with its default application. For paths the caller
// has already confined (a workspace's own output); the rules of open_uri do
// not apply.
[[nodiscard]] Status open_path(const std::filesystem::path& path);

// Records a folder the program made, so that file: URLs of paths inside it
// may be opened. Process-wide; any thread. A folder that does not exist yet
// is recorded as its absolute path and matched as such.
void note_own_folder(const std::filesystem::path& folder);

}  // namespace ovel::platform
