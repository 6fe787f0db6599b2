// Opening, checking and writing inside the workspace folder.
//
// Names are checked by text and by the folders they pass through (resolve),
// then opened by descriptor: every open goes to open_canonical, which turns
// a canonical path into its part below the root and opens that beneath the
// root's descriptor through no link. Between the two a folder can be
// swapped for a link; the open then fails with ELOOP, and the caller's
// sentence carries that reason.
#include "workspace/workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include "text/codec.h"
#include "text/unicode.h"
#include "workspace/confined.h"
#include "workspace/sentences.h"

namespace ovel::workspace {

namespace fs = std::filesystem;

const std::string_view kReadme =
    "# Ovel workspace\n"
    "\n"
    "This folder is what Ovel can see on disk. Nothing outside it is reachable.\n"
    "\n"
    "- `docs/` \u2014 what Ovel writes. Yours to edit, move or delete.\n"
    "- Everything else you put here is knowledge Ovel can read: notes, a vault, a\n"
    "  handbook, whatever your business actually runs on.\n"
    "\n"
    "Your mail and calendar do NOT live here. They come from Ovel itself \u2014 the\n"
    "local mail index and your connected account \u2014 so this folder never has to\n"
    "pretend to hold them.\n"
    "\n"
    "When a task is escalated to Claude CLI, Claude runs with this same folder and\n"
    "reads these same files. That is what \"the same tools\" means here: not a shared\n"
    "API, a shared folder.\n";

namespace {

using confined::reason;

std::string say(std::string_view form, auto&&... args) {
  return fmt::format(fmt::runtime(form), std::forward<decltype(args)>(args)...);
}

std::expected<fs::path, int> real_path(const fs::path& p) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return std::unexpected(errno);
  return fs::path(buf);
}

// A name checked as resolve's first two steps check it: `p` is the trimmed
// text every sentence quotes, `parts` its ordinary components.
struct Checked {
  std::string p;
  std::vector<std::string> parts;
};

Result<Checked> check_components(std::string_view rel) {
  std::string_view p = text::trim(rel);
  while (p.starts_with("./")) p.remove_prefix(2);
  Checked c{std::string(p), {}};
  if (p.empty()) return fail(std::string(sentence::kNoPath));
  if (p.front() == '/') return fail(say(sentence::kMustBeRelative, c.p));
  std::size_t at = 0;
  while (at <= p.size()) {
    std::size_t end = p.find('/', at);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(at, end - at);
    if (part == "..") return fail(say(sentence::kClimbsOut, c.p));
    if (!part.empty() && part != ".") c.parts.emplace_back(part);
    at = end + 1;
  }
  return c;
}

// "docs/" in front of the name, once, whatever number of them led it.
std::string docs_name(std::string_view name) {
  while (name.starts_with("docs/")) name.remove_prefix(5);
  return "docs/" + std::string(name);
}

std::string join(const std::vector<std::string>& parts, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Calls `each(name)` for the entries of the open folder `dir` ("." and ".."
// left out) until it answers false. False when the folder cannot be read.
bool for_each_entry(rt::UniqueFd dir, const std::function<bool(const char*)>& each) {
  DIR* d = ::fdopendir(dir.get());
  if (!d) return false;
  dir.release();
  while (true) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) break;
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!each(e->d_name)) break;
  }
  ::closedir(d);
  return true;
}

std::string temp_name(const std::string& name) { return fmt::format(".{}.{}.tmp", name, text::random_hex(8)); }

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::optional<std::string> extension_of(std::string_view name) {
  std::string_view last;
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = name.find('/', at);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(at, end - at);
    if (!part.empty() && part != ".") last = part;
    at = end + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(last.substr(dot + 1));
}

Workspace::Workspace(fs::path root, rt::UniqueFd fd)
    : root_(std::move(root)), fd_(std::make_shared<const rt::UniqueFd>(std::move(fd))) {}

Result<Workspace> Workspace::open(std::string_view path) {
  const std::string given(path);
  auto real = real_path(given);
  if (!real) return fail(say(sentence::kCannotOpen, given, reason(real.error())));
  struct stat st{};
  if (::stat(real->c_str(), &st) != 0) return fail(say(sentence::kCannotOpen, given, reason(errno)));
  if (!S_ISDIR(st.st_mode)) return fail(say(sentence::kNotAFolder, real->string()));
  // The canonical path has no link in it; O_NOFOLLOW keeps its last
  // component from having become one since.
  const int fd = ::open(real->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(say(sentence::kCannotOpen, given, reason(errno)));
  return Workspace(std::move(*real), rt::UniqueFd(fd));
}

std::string Workspace::display_root() const { return text::to_valid_utf8(root_.native()); }

bool Workspace::contains(const fs::path& p) const {
  auto [r, q] = std::mismatch(root_.begin(), root_.end(), p.begin(), p.end());
  return r == root_.end();
}

std::expected<fs::path, int> Workspace::settle(fs::path path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return real_path(path);
      std::error_code ec;
      fs::path target = fs::read_symlink(path, ec);
      if (ec) return std::unexpected(ec.value());
      path = target.is_absolute() ? target : path.parent_path() / target;
      continue;
    }
    if (errno != ENOENT) return std::unexpected(errno);
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::unexpected(ENOENT);
    auto parent = real_path(path.parent_path());
    if (!parent) return std::unexpected(parent.error());
    return *parent / name;
  }
  return std::unexpected(ELOOP);
}

std::expected<rt::UniqueFd, int> Workspace::open_beneath(const fs::path& rel, int flags, mode_t mode) const {
  return confined::open_beneath(fd_->get(), rel, flags, mode);
}

std::expected<rt::UniqueFd, int> Workspace::open_canonical(const fs::path& canonical, int flags, mode_t mode) const {
  if (!contains(canonical)) return std::unexpected(ELOOP);
  fs::path rel;
  auto it = canonical.begin();
  for (auto r = root_.begin(); r != root_.end(); ++r) ++it;
  for (; it != canonical.end(); ++it) rel /= *it;
  if (rel.empty()) rel = ".";
  return confined::open_beneath(fd_->get(), rel, flags, mode);
}

std::expected<rt::UniqueFd, int> Workspace::open_inside(const fs::path& path, int flags, mode_t mode) const {
  auto settled = settle(path);
  if (!settled) return std::unexpected(settled.error());
  return open_canonical(*settled, flags, mode);
}

Result<fs::path> Workspace::resolve(std::string_view rel) const {
  auto checked = check_components(rel);
  if (!checked) return std::unexpected(checked.error());
  const std::string& p = checked->p;
  const std::vector<std::string>& parts = checked->parts;
  // The joined path's parent and last name. A path of only "." names the
  // root itself, whose parent lies above it.
  fs::path parent;
  fs::path last;
  if (parts.empty()) {
    if (!root_.has_relative_path()) return fail(say(sentence::kNoParent, p));
    parent = root_.parent_path();
    last = root_.filename();
  } else {
    parent = root_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    last = parts.back();
  }
  auto real_parent = real_path(parent);
  if (!real_parent) return fail(say(sentence::kCannotReach, parent.string(), reason(real_parent.error())));
  if (!contains(*real_parent)) return fail(say(sentence::kOutside, p));
  if (last.empty()) return fail(say(sentence::kNotAFileName, p));
  fs::path result = *real_parent / last;
  // A link as the last name may point anywhere; only one whose target stays
  // inside is let through (it is opened by its target).
  struct stat st{};
  if (::lstat(result.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    auto target = settle(result);
    if (!target) return fail(say(sentence::kCannotReach, result.string(), reason(target.error())));
    if (!contains(*target)) return fail(say(sentence::kOutside, p));
  }
  return result;
}

Status Workspace::prepare() const {
  const int dir = fd_->get();
  if (::mkdirat(dir, "docs", 0777) != 0) {
    const int err = errno;
    struct stat st{};
    if (err != EEXIST || ::fstatat(dir, "docs", &st, 0) != 0 || !S_ISDIR(st.st_mode))
      return fail(say(sentence::kCannotCreateDocs, reason(err)));
  }
  struct stat st{};
  if (::fstatat(dir, "README.md", &st, 0) == 0) return {};
  if (auto written = replace_file(root_ / "README.md", kReadme, /*keep_existing=*/true); !written)
    return fail(say(sentence::kCannotWriteReadme, written.error()));
  return {};
}

// Writes `content` to a temporary file in the folder of `canonical` and
// renames it over the file; with `keep_existing` the rename refuses to
// replace anything, a dangling link included. The failure is the system's
// reason; the temporary file never stays behind.
Status Workspace::replace_file(const fs::path& canonical, std::string_view content, bool keep_existing) const {
  auto dir = open_canonical(canonical.parent_path(), O_PATH | O_DIRECTORY);
  if (!dir) return fail(reason(dir.error()));
  const std::string name = canonical.filename().string();
  struct stat old{};
  const bool replacing = ::fstatat(dir->get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);

  std::string tmp;
  rt::UniqueFd out;
  for (int attempt = 0; attempt < 8 && !out; ++attempt) {
    tmp = temp_name(name);
    const int fd = ::openat(dir->get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) out.reset(fd);
    else if (errno != EEXIST) return fail(reason(errno));
  }
  if (!out) return fail(reason(EEXIST));
  auto drop = [&](int err) {
    ::unlinkat(dir->get(), tmp.c_str(), 0);
    return fail(reason(err));
  };
  if (const int err = write_all(out.get(), content)) return drop(err);
  if (replacing && ::fchmod(out.get(), old.st_mode & 07777) != 0) return drop(errno);
  if (::fdatasync(out.get()) != 0) return drop(errno);
  if (::close(out.release()) != 0) return drop(errno);
  if (keep_existing) {
    if (::renameat2(dir->get(), tmp.c_str(), dir->get(), name.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return drop(errno);
    // A file system without the flag: a hard link also refuses to replace.
    if (::linkat(dir->get(), tmp.c_str(), dir->get(), name.c_str(), 0) != 0) return drop(errno);
    ::unlinkat(dir->get(), tmp.c_str(), 0);
    return {};
  }
  if (::renameat(dir->get(), tmp.c_str(), dir->get(), name.c_str()) != 0) return drop(errno);
  return {};
}

// Makes the folders `parts` names below the root, level by level, each made
// beneath the confined descriptor of the one above. A level that is a link
// leading out stops the making without a failure: resolve refuses the path
// next, and nothing is made outside.
Status Workspace::make_folders(const std::vector<std::string>& parts) const {
  fs::path at = root_;
  for (const std::string& part : parts) {
    fs::path next = at / part;
    struct stat st{};
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      auto target = settle(next);
      if (!target || !contains(*target)) return {};
      next = std::move(*target);
    }
    auto opened = open_canonical(next, O_PATH | O_DIRECTORY);
    if (!opened && opened.error() == ENOENT) {
      auto parent = open_canonical(next.parent_path(), O_PATH | O_DIRECTORY);
      if (!parent) return fail(reason(parent.error()));
      if (::mkdirat(parent->get(), next.filename().c_str(), 0777) != 0 && errno != EEXIST) return fail(reason(errno));
      opened = open_canonical(next, O_PATH | O_DIRECTORY);
    }
    if (!opened) return fail(reason(opened.error()));
    at = std::move(next);
  }
  return {};
}

Result<std::vector<ReadableFile>> Workspace::readable(std::optional<std::string_view> subfolder) const {
  struct Folder {
    std::string shown;  // relative to the root, '/'-joined, as listed
    fs::path real;      // canonical, for the confined open
    int depth;
  };
  std::vector<Folder> stack;
  const std::string_view sub = subfolder ? text::trim(*subfolder) : std::string_view();
  if (sub.empty()) {
    stack.push_back({"", root_, 0});
  } else {
    auto start = resolve(sub);
    if (!start) return std::unexpected(start.error());
    std::string shown;
    auto it = start->begin();
    for (auto r = root_.begin(); r != root_.end(); ++r) ++it;
    for (; it != start->end(); ++it) shown += (shown.empty() ? "" : "/") + text::to_valid_utf8(it->native());
    auto real = settle(*start);
    if (!real) return std::vector<ReadableFile>{};
    stack.push_back({std::move(shown), std::move(*real), 0});
  }

  std::vector<ReadableFile> files;
  while (!stack.empty()) {
    Folder f = std::move(stack.back());
    stack.pop_back();
    if (f.depth > kReadableDepth || files.size() >= kReadableCap) continue;
    auto dir = open_canonical(f.real, O_RDONLY | O_DIRECTORY);
    if (!dir) continue;
    const int dfd = dir->get();
    const std::string prefix = f.shown.empty() ? "" : f.shown + "/";
    for_each_entry(std::move(*dir), [&](const char* raw) {
      if (files.size() >= kReadableCap) return false;
      if (raw[0] == '.') return true;
      struct stat st{};
      if (::fstatat(dfd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
      const std::string shown = prefix + text::to_valid_utf8(raw);
      fs::path real = f.real / raw;
      if (S_ISLNK(st.st_mode)) {
        // Shown only when it stays inside; a folder it leads to is entered
        // by its target.
        auto target = settle(real);
        if (!target || !contains(*target)) return true;
        struct stat ts{};
        if (::stat(target->c_str(), &ts) == 0 && S_ISDIR(ts.st_mode)) {
          stack.push_back({shown, std::move(*target), f.depth + 1});
          return true;
        }
      } else if (S_ISDIR(st.st_mode)) {
        stack.push_back({shown, std::move(real), f.depth + 1});
        return true;
      }
      files.push_back({shown, static_cast<std::uint64_t>(st.st_size)});
      return true;
    });
  }
  std::sort(files.begin(), files.end(), [](const ReadableFile& a, const ReadableFile& b) { return a.path < b.path; });
  return files;
}

std::vector<std::string> Workspace::list_docs() const {
  std::vector<std::string> names;
  auto docs = settle(root_ / "docs");
  if (!docs) return names;
  auto dir = open_canonical(*docs, O_RDONLY | O_DIRECTORY);
  if (!dir) return names;
  const int dfd = dir->get();
  for_each_entry(std::move(*dir), [&](const char* raw) {
    const std::string_view name = raw;
    if (!text::is_valid_utf8(name)) return true;
    struct stat st{};
    if (::fstatat(dfd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (S_ISLNK(st.st_mode)) {
      auto target = settle(*docs / raw);
      if (!target || !contains(*target) || ::stat(target->c_str(), &st) != 0) return true;
    }
    if (S_ISREG(st.st_mode)) names.emplace_back(name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> Workspace::read_doc(std::string_view name) const {
  const std::string d = docs_name(name);
  auto path = resolve(d);
  if (!path) return std::unexpected(path.error());
  // Non-blocking, so that a pipe named like a document answers instead of
  // waiting for a writer.
  auto fd = open_inside(*path, O_RDONLY | O_NONBLOCK);
  if (!fd) return fail(say(sentence::kCannotRead, d, reason(fd.error())));
  std::string content;
  std::array<char, 65536> buf;
  while (true) {
    const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(say(sentence::kCannotRead, d, reason(errno)));
    }
    if (n == 0) break;
    content.append(buf.data(), static_cast<std::size_t>(n));
  }
  if (!text::is_valid_utf8(content)) return fail(say(sentence::kCannotRead, d, sentence::kNotUtf8));
  return content;
}

Result<std::string> Workspace::write_doc(std::string_view name, std::string_view content) const {
  const auto ext = extension_of(name);
  if (!ext || !text::is_valid_utf8(*ext)) return fail(say(sentence::kNeedsExtension, name));
  const std::string lower = text::to_lower_ascii(*ext);
  if (std::find(std::begin(kDocTypes), std::end(kDocTypes), lower) == std::end(kDocTypes))
    return fail(say(sentence::kNotADocType, lower, fmt::join(kDocTypes, ", ")));
  const std::string d = docs_name(name);
  auto checked = check_components(d);
  if (!checked) return std::unexpected(checked.error());
  const std::vector<std::string>& parts = checked->parts;
  const std::vector<std::string> folders(parts.begin(), parts.end() - 1);
  if (auto made = make_folders(folders); !made)
    return fail(say(sentence::kCannotCreate, join(parts, parts.size() - 1), made.error()));
  auto path = resolve(d);
  if (!path) return std::unexpected(path.error());
  auto target = settle(*path);
  if (!target) return fail(say(sentence::kCannotWrite, d, reason(target.error())));
  if (auto written = replace_file(*target, content, /*keep_existing=*/false); !written)
    return fail(say(sentence::kCannotWrite, d, written.error()));
  return d;
}

}  // namespace ovel::workspace
