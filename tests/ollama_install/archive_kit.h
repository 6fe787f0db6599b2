// Archives built by the tests with libarchive: a gzip-compressed tar of the
// entries given, in order, any kind a hostile archive may hold.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovel::ollama::testing {

// Builds the archives the install tests serve. A test lists Entry values, and tar_gz() passes them
// to libarchive in that order, names and link targets unchecked, so `..` paths, absolute names and
// duplicates reach the archive as written. It then reads the finished file back, so the caller has
// the bytes to serve and to hash. The `text` field is a body for a file and a target for a link;
// folders, devices and pipes ignore it.
struct Entry {
  enum Kind { file, folder, symlink, hardlink, chardev, fifo };
  std::string name;
  Kind kind = file;
  std::string text;  // a file's bytes, a link's target
  mode_t perm = 0644;
};

// The .tar.gz of `entries`, written at `path`; answers its bytes.
inline std::string tar_gz(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.perm);
    switch (e.kind) {
      case Entry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header carries the size and comes before the body, so it is set here, ahead of
        // archive_write_header().
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.text.size()));
        break;
      case Entry::folder: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case Entry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.text.c_str());
        break;
      case Entry::hardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.text.c_str());
        break;
      case Entry::chardev:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case Entry::fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    if (e.kind == Entry::file && !e.text.empty()) archive_write_data(a, e.text.data(), e.text.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and of the gzip stream. The file is complete from here on,
  // so it must not be read back earlier.
  archive_write_close(a);
  archive_write_free(a);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace ovel::ollama::testing
