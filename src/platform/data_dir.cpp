// The XDG data and cache folders of the application.
#include "platform/data_dir.h"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace ovel::platform {

// Finds the application's data and cache folders from the environment and closes a folder to other
// users. Both lookups take the XDG variable first and HOME second, accept either only when it
// begins with '/', and fail when neither does. They only build paths; make_private() is the one
// that touches the disk.
Result<std::filesystem::path> data_dir(std::string_view identifier) {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / identifier;
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "share" / identifier;
  return fail("this computer names no home folder to keep Ovel's data in");
}

Result<std::filesystem::path> cache_dir(std::string_view identifier) {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
    return std::filesystem::path(xdg) / identifier;
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".cache" / identifier;
  return fail("this computer names no home folder to keep Ovel's data in");
}

Status make_private(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A folder that is already there is no error, so a repeated call goes on to the access check.
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("cannot create \"{}\": {}", folder.string(), ec.message()));
  const fs::perms now = fs::status(folder, ec).permissions();
  if (ec) return fail(fmt::format("cannot read the access of \"{}\": {}", folder.string(), ec.message()));
  constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;
  // 0755 leaves 0055 under this mask and goes on; 0700 leaves nothing and returns without a write.
  if ((now & kOthers) == fs::perms::none) return {};
  // With remove, only the named bits are cleared, so 0750 becomes 0700 and the owner's own bits
  // stay.
  fs::permissions(folder, kOthers, fs::perm_options::remove, ec);
  if (ec) return fail(fmt::format("cannot make \"{}\" private: {}", folder.string(), ec.message()));
  return {};
}

}  // namespace ovel::platform
