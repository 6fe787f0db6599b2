// Unpacking a downloaded archive of the local model server into a folder of
// its own, so that nothing in the archive can reach outside that folder.
//
// The archive is a tar file, gzip-compressed or not. Only folders, regular
// files, symbolic links and hard links are unpacked. Every name must be
// relative and free of "." and ".." parts; a symbolic link must point at a
// relative name without ".." (so that, followed any number of times, it only
// ever leads further down the folder), a hard link at an entry unpacked
// before it. Files are made through the folder's own descriptor, component
// by component, without following any link on the way, and never replace
// what is there. Permission bits are kept without set-user-id, set-group-id
// and sticky bits, under the process's umask.
#pragma once

#include <filesystem>

#include "text/result.h"

namespace ovel::ollama {

// Unpacks `archive` into `into`, which is made (with its parents) and must
// be empty. The first refusal or failure ends it with "could not unpack
// Ollama: {}" (libarchive's message, or what was refused and why); what was
// written by then stays for the caller to remove.
[[nodiscard]] Status unpack(const std::filesystem::path& archive, const std::filesystem::path& into);

}  // namespace ovel::ollama
