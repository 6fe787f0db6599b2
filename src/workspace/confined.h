// The one way into a folder that must not be left: opens beneath a held
// directory descriptor, through no symbolic link at all.
//
// A path checked by name can change between the check and the open (a
// folder swapped for a link to elsewhere). The open here is the check: the
// kernel walks the path beneath the descriptor and refuses any link on the
// way (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), so a swap makes
// the open fail instead of leading out. Where the kernel has no openat2 the
// same walk is done component by component with O_NOFOLLOW.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>

#include "rt/fd.h"

namespace ovel::workspace::confined {

// A descriptor, or the errno of the failure.
using Opened = std::expected<rt::UniqueFd, int>;

// Opens `rel` beneath the folder `dir`. `rel` is relative: "." names `dir`
// itself, empty and "." components are passed over, an absolute path or a
// ".." component gives EINVAL, and a link anywhere on the way, the last
// component included, gives ELOOP (or ENOTDIR where a folder was asked for).
// O_CLOEXEC is always added.
[[nodiscard]] Opened open_beneath(int dir, const std::filesystem::path& rel, int flags, mode_t mode = 0);

// The system's description of an errno ("No such file or directory").
std::string reason(int err);

// Tests: while one lives, open_beneath walks component by component as on a
// kernel without openat2.
class ScopedWalkOnly {
 public:
  ScopedWalkOnly();
  ~ScopedWalkOnly();
  ScopedWalkOnly(const ScopedWalkOnly&) = delete;
  ScopedWalkOnly& operator=(const ScopedWalkOnly&) = delete;

 private:
  bool before_;
};

}  // namespace ovel::workspace::confined
