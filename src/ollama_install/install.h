// Installing the local model server for this user: the download, the check
// of its SHA-256, the unpacking and the swap into <data>/ollama, where
// ollama::find looks too.
//
// The new copy is unpacked beside the old one (<data>/ollama-staging) and
// replaces it by rename, the old copy moved aside first and removed after,
// so a failed install keeps a working old copy. A download that fails its
// check is deleted, archive and unpacked files alike, before the failure is
// told. Nothing of the download runs before it passed the check.
#pragma once

#include <filesystem>
#include <stop_token>

#include "ollama_install/download.h"
#include "text/result.h"

namespace ovel::ollama {

// <data>/ollama: the installed server (bin/ollama, lib/).
std::filesystem::path applications_dir(const std::filesystem::path& data);

// Checks the download against the source's digest (work "verifying"), then
// unpacks it and swaps it into place (work "installing"). Fails with the
// mismatch sentence, unpack's sentence, "the download did not contain
// bin/ollama", or the system's reason for a failed rename; every failure
// leaves no staging folder and the old copy as it was.
[[nodiscard]] Status place(const Downloaded& downloaded, const Source& source, const std::filesystem::path& data);

// Makes the cache folder, downloads the source in force into it and places
// it, removing the archive after a download that arrived whatever place
// answered. Refuses at once, asking nothing of the network, when the build
// names no source.
[[nodiscard]] Status install(const std::filesystem::path& cache, const std::filesystem::path& data,
                             std::stop_token stop = {});

}  // namespace ovel::ollama
