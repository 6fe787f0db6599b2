// The install steps after the download (see install.h).
#include "ollama_install/install.h"

#include <system_error>

#include <fmt/format.h>

#include "ollama/shared.h"
#include "ollama_install/sentences.h"
#include "ollama_install/unpack.h"
#include "text/unicode.h"

namespace ovel::ollama {
namespace {

namespace fs = std::filesystem;

// Removal is best effort: the error-code overload keeps a failure from throwing, the code is
// dropped, and a path that does not exist is no error, so callers can clean up without asking
// first what is there.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

Status said(const std::error_code& ec) { return ovel::fail(ec.message()); }

}  // namespace

fs::path applications_dir(const fs::path& data) { return data / "ollama"; }

Status place(const Downloaded& downloaded, const Source& source, const fs::path& data) {
  set_work(Phase::verifying);
  const fs::path staging = data / "ollama-staging";
  // Only the source's digest is lowered, so "AB12" there matches "ab12" from the download; the
  // downloaded digest is compared as it stands.
  if (downloaded.sha256 != text::to_lower_ascii(source.sha256)) {
    remove_quietly(downloaded.archive);
    remove_quietly(staging);
    return ovel::fail(std::string(sentence::kMismatch));
  }

  set_work(Phase::installing);
  // unpack refuses a folder that is not empty, so leftovers of an interrupted install have to go
  // first.
  remove_quietly(staging);
  if (auto st = unpack(downloaded.archive, staging); !st) {
    remove_quietly(staging);
    return st;
  }
  std::error_code ec;
  // Checked before the old copy is touched, so an archive without the program costs only the
  // staging folder.
  if (!fs::is_regular_file(staging / "bin" / "ollama", ec)) {
    remove_quietly(staging);
    return ovel::fail(std::string(sentence::kNoProgram));
  }

  const fs::path target = applications_dir(data);
  const fs::path aside = data / "ollama-previous";
  remove_quietly(aside);
  // symlink_status looks at the name itself, so even a dangling link at the target counts as an
  // old copy and is moved aside.
  const bool had_one = fs::exists(fs::symlink_status(target, ec));
  if (had_one) {
    fs::rename(target, aside, ec);
    if (ec) {
      remove_quietly(staging);
      return said(ec);
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    // A second code for the way back keeps the reason of the first failure in ec for the return.
    std::error_code back;
    if (had_one) fs::rename(aside, target, back);
    remove_quietly(staging);
    return said(ec);
  }
  remove_quietly(aside);
  return {};
}

Status install(const fs::path& cache, const fs::path& data, std::stop_token stop) {
  auto src = source();
  if (!src) return ovel::fail(std::string(sentence::kNoChecksum));
  std::error_code ec;
  fs::create_directories(cache, ec);
  if (ec) return said(ec);
  fs::create_directories(data, ec);
  if (ec) return said(ec);
  auto downloaded = download(*src, cache, stop);
  if (!downloaded) return ovel::fail(std::move(downloaded.error()));
  auto placed = place(*downloaded, *src, data);
  // Runs for both outcomes of place; after a mismatch the archive is already gone and this does
  // nothing.
  remove_quietly(downloaded->archive);
  return placed;
}

}  // namespace ovel::ollama
