// The XDG data and cache folders of the application.
#include "platform/data_dir.h"

#include <cstdlib>

namespace ovel::platform {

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

}  // namespace ovel::platform
