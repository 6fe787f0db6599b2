// openat2 beneath a descriptor, and the O_NOFOLLOW walk where it is missing.
#include "workspace/confined.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

namespace ovel::workspace::confined {
namespace {

// Set once openat2 is known to be refused by this kernel (or a sandbox in
// front of it); tests set it to exercise the walk.
std::atomic<bool> walk_only{false};

// Any ".." is refused, even one that would stay inside, as in "a/../b". "." and the empty part
// after a trailing slash are dropped, so "." succeeds with no parts, which walk takes as the
// folder itself.
bool components_of(const std::filesystem::path& rel, std::vector<std::string>& out) {
  if (rel.empty() || rel.is_absolute()) return false;
  for (const auto& c : rel) {
    const std::string& s = c.native();
    if (s == "..") return false;
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return true;
}

int retry_eintr(auto&& call) {
  int fd;
  do fd = call();
  while (fd < 0 && errno == EINTR);
  return fd;
}

// For "a/b/c" this opens a beneath dir, b beneath a, then c with the caller's flags. The caller
// keeps dir; only the descriptors opened here are closed.
Opened walk(int dir, const std::vector<std::string>& parts, int flags, mode_t mode) {
  if (parts.empty()) {
    const int fd = retry_eintr([&] { return ::openat(dir, ".", flags | O_CLOEXEC, mode); });
    if (fd < 0) return std::unexpected(errno);
    return rt::UniqueFd(fd);
  }
  rt::UniqueFd held;
  int at = dir;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH needs no read permission on the folders passed through. O_DIRECTORY is needed beside
    // O_NOFOLLOW, because O_PATH would otherwise open a link itself instead of failing.
    const int fd = retry_eintr(
        [&] { return ::openat(at, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) return std::unexpected(errno);
    // The parent is closed only now that its child is open; at borrows the number that held owns.
    held.reset(fd);
    at = fd;
  }
  const int fd = retry_eintr(
      [&] { return ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode); });
  if (fd < 0) return std::unexpected(errno);
  return rt::UniqueFd(fd);
}

}  // namespace

Opened open_beneath(int dir, const std::filesystem::path& rel, int flags, mode_t mode) {
  std::vector<std::string> parts;
  // Checked ahead of both routes, so a bad path gives the same EINVAL whichever one runs.
  if (!components_of(rel, parts)) return std::unexpected(EINVAL);
  if (!walk_only.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0;; ++attempt) {
      const long fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return rt::UniqueFd(static_cast<int>(fd));
      const int err = errno;
      // EAGAIN means the kernel could not vouch for the walk because something was being renamed
      // or mounted meanwhile. It is reported once the attempt counter reaches 8; EINTR is retried
      // without limit.
      if (err == EINTR || (err == EAGAIN && attempt < 8)) continue;
      // No such call here (an old kernel, or a sandbox filtering it): walk.
      if (err == ENOSYS || err == EPERM || err == E2BIG) {
        // ENOSYS and E2BIG speak of the kernel, so later calls go straight to the walk. EPERM may
        // concern this one file, so it sends only this call there.
        if (err != EPERM) walk_only.store(true, std::memory_order_relaxed);
        break;
      }
      return std::unexpected(err);
    }
  }
  return walk(dir, parts, flags, mode);
}

std::string reason(int err) { return std::error_code(err, std::generic_category()).message(); }

// The earlier value is kept rather than assumed false, so nested scopes work when they end in
// reverse order, and a walk already forced by the kernel stays in force.
ScopedWalkOnly::ScopedWalkOnly() : before_(walk_only.exchange(true)) {}
ScopedWalkOnly::~ScopedWalkOnly() { walk_only.store(before_); }

}  // namespace ovel::workspace::confined
