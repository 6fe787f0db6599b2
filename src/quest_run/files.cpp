// Confined writes into quest folders (see files.h).
#include "quest_run/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "rt/fd.h"
#include "text/codec.h"

namespace ovel::quests {
namespace {

namespace fs = std::filesystem;

std::string reason(int err) { return std::system_category().message(err); }

// Opens `name` in `parent` as a folder without following a link, making it
// first when it is missing. Answers the descriptor or the errno.
std::expected<rt::UniqueFd, int> open_level(int parent, const std::string& name) {
  // O_NOFOLLOW covers just the last component of a path, so callers pass one name at a time.
  constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_RDONLY | O_CLOEXEC;
  int fd = ::openat(parent, name.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    // EEXIST means someone else made the entry since the first open. The second open decides
    // whether it is usable, with the same flags, so a link or plain file there still fails.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    fd = ::openat(parent, name.c_str(), kFlags);
  }
  if (fd < 0) return std::unexpected(errno);
  return rt::UniqueFd(fd);
}

// The quest folder, opened level by level from its nearest existing
// ancestor (reached by path); the folder's own level and every level made
// here never follow a link.
std::expected<rt::UniqueFd, int> open_folder(const fs::path& folder) {
  fs::path base = folder.lexically_normal();
  // A trailing slash leaves an empty filename; dropping it makes "a/b/" end in b like "a/b".
  if (!base.has_filename()) base = base.parent_path();
  std::vector<std::string> missing;
  if (base.has_filename()) {
    // The folder's own name is set aside even when it exists, so that open_level opens it and
    // refuses a link there.
    missing.push_back(base.filename().string());
    base = base.parent_path();
  }
  rt::UniqueFd fd;
  while (true) {
    // This open does follow links, so existing ancestors may be symlinks. A relative path can run
    // out of parents, and then the current directory is the base.
    int opened = ::open(base.empty() ? "." : base.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    if (opened >= 0) {
      fd = rt::UniqueFd(opened);
      break;
    }
    const int err = errno;
    // Only a missing level is worth climbing past; other errors, such as denied permission, end
    // the search, as does reaching the root.
    if (err != ENOENT || !base.has_relative_path() || !base.has_filename()) return std::unexpected(err);
    missing.push_back(base.filename().string());
    base = base.parent_path();
  }
  // Names were collected deepest first, so they are walked backwards: for /home/u/quests/q1 with
  // quests missing, quests is made under /home/u, then q1 inside it.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    auto next = open_level(fd.get(), *it);
    if (!next) return std::unexpected(next.error());
    fd = std::move(*next);
  }
  return fd;
}

}  // namespace

ovel::Status make_folder(const fs::path& folder) {
  auto fd = open_folder(folder);
  if (!fd) return fail(reason(fd.error()));
  return {};
}

ovel::Status write_inside(const fs::path& folder, std::initializer_list<std::string_view> subfolders, std::string_view name,
                    std::string_view content) {
  auto fd = open_folder(folder);
  if (!fd) return fail(reason(fd.error()));
  rt::UniqueFd dir = std::move(*fd);
  for (std::string_view sub : subfolders) {
    auto next = open_level(dir.get(), std::string(sub));
    if (!next) return fail(reason(next.error()));
    dir = std::move(*next);
  }
  const std::string target(name);
  // The temporary file sits in the target's own directory, so the rename stays on one filesystem
  // and readers see the old content or the new, never a part.
  const std::string temp = fmt::format(".{}.{}.tmp", target, text::new_id());
  const int out = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return fail(reason(errno));
  rt::UniqueFd file(out);
  std::string_view rest = content;
  while (!rest.empty()) {
    // A write may take fewer bytes than asked: if 4 of 10 go out, the loop continues with the
    // remaining 6.
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The errno is saved before unlinkat can overwrite it; a write of zero bytes sets none, so
      // EIO stands in.
      const int err = n < 0 ? errno : EIO;
      ::unlinkat(dir.get(), temp.c_str(), 0);
      return fail(reason(err));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  file.reset();
  // An existing target is replaced; if it is a link, the link itself is replaced and the file it
  // points to is untouched.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), target.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail(reason(err));
  }
  return {};
}

}  // namespace ovel::quests
