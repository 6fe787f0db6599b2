// Fetching the local model server's archive: where it comes from, the file
// it is saved as, and the download itself, hashed as it streams to disk.
//
// The source is the build's (ollama/source.h). The address is https, and a
// redirect is followed only to https; a test's source on this machine may
// redirect on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ollama/source.h"
#include "text/result.h"

namespace ovel::ollama {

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

// Far above any release of the server (one or two GiB with its GPU
// libraries).
inline constexpr std::uint64_t kMaxArchive = std::uint64_t{8} << 30;

// Downloads `source` into `cache`/archive_name(url), replacing an earlier
// file, with work "downloading" (done rising, total the Content-Length when
// there is one) in the shared record. Memory stays flat: the body is written
// and hashed piece by piece. A body that goes past `most` bytes is stopped
// there, so an address that streams without end cannot fill the disk. A
// partial file is left for the caller.
[[nodiscard]] Result<Downloaded> download(const Source& source, const std::filesystem::path& cache,
                                          std::stop_token stop = {}, std::uint64_t most = kMaxArchive);

}  // namespace ovel::ollama
