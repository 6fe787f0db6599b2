// Safe unpacking of the server's archive (see unpack.h).
#include "ollama_install/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ollama_install/sentences.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;

// Sole owner of one file descriptor, closed on destruction; -1 means it holds none. Declaring the
// moves leaves it without copies, so no descriptor is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  // The swap hands the old descriptor to the other object, which closes it when it dies. For a
  // temporary, as in open_folder, that is the end of the statement.
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it, for a caller that wants to see close()'s own
  // result.
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

Status refused(std::string why) { return ovel::fail(fmt::format(fmt::runtime(sentence::kCouldNotUnpack), why)); }
Status system_error(std::string_view name, int err) {
  return refused(fmt::format("{}: {}", name, std::generic_category().message(err)));
}

// The parts of a name, "." and empty parts dropped; none when the name is
// absolute or has a ".." part.
std::optional<std::vector<std::string>> parts_of(std::string_view name) {
  // For example "./lib//ollama/" gives {"lib", "ollama"}, while "." gives an empty list, which is
  // not the same as none: unpack_entry takes it as the folder itself. "a/../b" gives none although
  // it would resolve inside, because ".." is refused wherever it stands.
  if (name.starts_with('/')) return std::nullopt;
  std::vector<std::string> out;
  while (!name.empty()) {
    const auto slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return out;
}

// The folder holding parts[0..n-1] below `root`, each part opened without
// following a link; missing folders are made when `make` is set.
Result<Fd> open_folder(int root, const std::vector<std::string>& parts, std::size_t n, bool make,
                       std::string_view name) {
  // A duplicate, so that closing or replacing cur leaves the caller's root open. With n = 0 the
  // loop does not run and this duplicate of root is the result.
  Fd cur(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!cur) return ovel::fail(system_error(name, errno).error());
  for (std::size_t i = 0; i < n; ++i) {
    const char* part = parts[i].c_str();
    // O_NOFOLLOW guards only the last component of a path. Opening one part at a time, relative to
    // the folder just opened, makes every part the last one, so a link anywhere on the way is
    // caught.
    int fd = ::openat(cur.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && make) {
      // A folder that appeared in the meantime (EEXIST) is no failure; the second open applies the
      // same flags and so still rejects a link or a file of that name.
      if (::mkdirat(cur.get(), part, 0755) != 0 && errno != EEXIST) return ovel::fail(system_error(name, errno).error());
      fd = ::openat(cur.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      // O_DIRECTORY and O_NOFOLLOW together can report a link under either code, and a plain file
      // as ENOTDIR, so both get the same sentence.
      if (errno == ELOOP || errno == ENOTDIR) return ovel::fail(refused(fmt::format("`{}` goes through a link or a file", name)).error());
      return ovel::fail(system_error(name, errno).error());
    }
    // Steps one level down; the folder held before is closed here, so at most two descriptors are
    // open at a time during the walk.
    cur = Fd(fd);
  }
  return cur;
}

// A link's target must lead further down: relative, without "..".
bool target_stays_below(std::string_view target) {
  // The empty target is tested separately because parts_of would accept it as an empty list.
  if (target.empty() || target.starts_with('/')) return false;
  return parts_of(target).has_value();
}

Status write_data(archive* a, int fd, std::string_view name) {
  for (;;) {
    const void* buf = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(a, &buf, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    // libarchive's codes fall as they get worse: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25 and
    // ARCHIVE_FATAL -30. A mere warning therefore still has its block written.
    if (r < ARCHIVE_WARN) return refused(archive_error_string(a) ? archive_error_string(a) : "unreadable data");
    const char* p = static_cast<const char*>(buf);
    while (size > 0) {
      // Each block carries its own offset, so the holes of a sparse entry are skipped and not
      // written. A short write goes round again: with 65536 bytes asked and 40000 written, 25536
      // remain, at an offset 40000 higher.
      const ssize_t n = ::pwrite(fd, p, size, offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_error(name, errno);
      }
      p += n;
      size -= static_cast<size_t>(n);
      offset += n;
    }
  }
}

// Writes one entry below root. The parent folder is opened first and the last part is then created
// relative to it, so the full name is never handed to the kernel as a path.
Status unpack_entry(archive* a, archive_entry* e, int root) {
  const char* raw = archive_entry_pathname(e);
  const std::string name = raw ? raw : "";
  auto parts = parts_of(name);
  if (!parts) return refused(fmt::format("`{}` leaves the folder", name));
  const auto type = archive_entry_filetype(e);
  if (parts->empty()) {
    if (type == AE_IFDIR) return {};  // the folder itself ("./")
    return refused(fmt::format("`{}` has no name", name));
  }
  // Missing parents are made on the way, so the archive need not list a folder before the files in
  // it.
  auto parent = open_folder(root, *parts, parts->size() - 1, true, name);
  if (!parent) return ovel::fail(std::move(parent.error()));
  const char* leaf = parts->back().c_str();
  // Permission bits without set-id and sticky; the umask applies.
  const mode_t mode = archive_entry_perm(e) & 0777;

  // Tested before the type, because a hard link is marked by its target and not by a file type of
  // its own; the switch would take it for an ordinary entry.
  if (const char* hard = archive_entry_hardlink(e)) {
    auto target = parts_of(hard);
    if (!target || target->empty()) return refused(fmt::format("`{}` links to `{}`, outside the folder", name, hard));
    // Nothing is made on this side: a hard link whose target folder is not there yet fails.
    auto from = open_folder(root, *target, target->size() - 1, false, hard);
    if (!from) return ovel::fail(std::move(from.error()));
    // Flag 0 means that a symbolic link as the target is itself linked, not followed.
    if (::linkat(from->get(), target->back().c_str(), parent->get(), leaf, 0) != 0) return system_error(name, errno);
    return {};
  }
  switch (type) {
    case AE_IFDIR: {
      // The owner's bits are forced on so that later entries can still be written into the folder:
      // 0555 in the archive becomes 0755.
      if (::mkdirat(parent->get(), leaf, mode | 0700) != 0) {
        struct stat st {};
        // A folder may exist already, made as the parent of an earlier file or listed twice; it is
        // accepted and keeps its mode. AT_SYMLINK_NOFOLLOW keeps a link to a folder from passing
        // as one.
        if (errno != EEXIST || ::fstatat(parent->get(), leaf, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
          return system_error(name, errno == 0 ? EEXIST : errno);
      }
      return {};
    }
    case AE_IFLNK: {
      const char* to = archive_entry_symlink(e);
      if (!to || !target_stays_below(to))
        return refused(fmt::format("`{}` links to `{}`, outside the folder", name, to ? to : ""));
      if (::symlinkat(to, parent->get(), leaf) != 0) return system_error(name, errno);
      return {};
    }
    case AE_IFREG: {
      // O_EXCL makes a second entry of the same name fail with EEXIST and also refuses a link
      // already standing at that name.
      Fd out(::openat(parent->get(), leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      if (!out) return system_error(name, errno);
      if (auto st = write_data(a, out.get(), name); !st) return st;
      // Closed by hand because some file systems report a failed write only here. release() comes
      // first so that the destructor does not close the same number again.
      if (::close(out.release()) != 0) return system_error(name, errno);
      return {};
    }
    default:
      return refused(fmt::format("`{}` is not a file, a folder or a link", name));
  }
}

struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

Status unpack(const fs::path& archive_path, const fs::path& into) {
  std::error_code ec;
  fs::create_directories(into, ec);
  if (ec) return refused(fmt::format("{}: {}", into.string(), ec.message()));
  // A folder whose contents cannot be read is refused like one that is not empty.
  if (!fs::is_empty(into, ec) || ec) return refused(fmt::format("{} is not empty", into.string()));
  // Every entry is resolved against this one descriptor, so it must stay open until the loop ends.
  Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return system_error(into.string(), errno);

  std::unique_ptr<archive, ReadCloser> a(archive_read_new());
  if (!a) return refused("libarchive could not start");
  // Only gzip and tar are registered, so libarchive will not recognise other compressions or
  // archive formats.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
    return refused(archive_error_string(a.get()) ? archive_error_string(a.get()) : "cannot open the archive");
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) return {};
    if (r < ARCHIVE_WARN) return refused(archive_error_string(a.get()) ? archive_error_string(a.get()) : "unreadable archive");
    if (auto st = unpack_entry(a.get(), e, root.get()); !st) return st;
  }
}

}  // namespace ovel::ollama
