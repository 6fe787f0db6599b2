// Fetching the local model server's archive: where it comes from, the file
// it is saved as, and the download itself, hashed as it streams to disk.
//
// The address and the SHA-256 of the archive are build settings for the
// build's architecture (OVEL_OLLAMA_URL, OVEL_OLLAMA_SHA256), set by whoever
// cuts a release; without both there is nothing to install. The address is
// https, and a redirect is followed only to https. Tests put a source of
// their own in force with ScopedSource, which takes only addresses on this
// machine (and lets redirects stay on it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::ollama {

struct Source {
  std::string url;
  std::string sha256;  // 64 hex digits, either case

  friend bool operator==(const Source&, const Source&) = default;
};

// The source in force: a test's, else the build's; none when the address or
// the digest is not set.
std::optional<Source> source();

// Puts a test's source in force until it goes. Throws std::invalid_argument
// for an address that is not http(s) on this machine.
class ScopedSource {
 public:
  explicit ScopedSource(Source source);
  ~ScopedSource();
  ScopedSource(const ScopedSource&) = delete;
  ScopedSource& operator=(const ScopedSource&) = delete;
};

// The file name the archive is saved under: the address's last '/'-separated
// segment without query and fragment, percent-decoded; "ollama-download"
// when that is empty, ".", ".." or holds a '/'.
std::string archive_name(std::string_view url);

// What a download left: the archive and the SHA-256 of its bytes (lower-case
// hex).
struct Downloaded {
  std::filesystem::path archive;
  std::string sha256;
};

// Downloads `source` into `cache`/archive_name(url), replacing an earlier
// file, with work "downloading" (done rising, total the Content-Length when
// there is one) in the shared record. Memory stays flat: the body is written
// and hashed piece by piece. A partial file is left for the caller.
[[nodiscard]] Result<Downloaded> download(const Source& source, const std::filesystem::path& cache,
                                          std::stop_token stop = {});

}  // namespace ovel::ollama
