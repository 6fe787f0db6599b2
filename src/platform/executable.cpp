// The executable's path as noted at start-up, and the restart through it.
#include "platform/executable.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

namespace ovel::platform {
namespace {

// Notes the running program's path once and can replace the process with a new run of it.
// executable_path() notes the path itself if need be, and relaunch() goes through it. The first
// attempt is final: if the link cannot be read, the path stays empty and relaunch() fails before
// execv.
std::once_flag noted;
std::filesystem::path& path_slot() {
  static std::filesystem::path path;
  return path;
}

}  // namespace

void note_executable() {
  std::call_once(noted, [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) path_slot() = std::move(p);
  });
}

const std::filesystem::path& executable_path() {
  note_executable();
  return path_slot();
}

Status relaunch(char** argv) {
  const auto& path = executable_path();
  if (path.empty()) return fail("the program's own path is not known");
  ::execv(path.c_str(), argv);
  return fail(fmt::format("could not start {}: {}", path.string(), std::strerror(errno)));
}

}  // namespace ovel::platform
