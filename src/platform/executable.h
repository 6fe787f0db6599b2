// The program's own executable: where it lay when the process started, and
// starting it afresh in this process (same pid, same arguments).
//
// The path is read once, at start-up (note_executable, called first thing by
// every entry point): an update renames a new file over that path while the
// process runs, and /proc/self/exe then names the old, unlinked image, so a
// restart through it would bring back the version that was just replaced.
#pragma once

#include <filesystem>

#include "text/result.h"

namespace ovel::platform {

// Reads the executable's path now, unless it was read before.
void note_executable();

// The path noted at start-up (noted now when nobody did). Empty when the
// system would not say.
const std::filesystem::path& executable_path();

// Replaces this process with executable_path() run with `argv` (the
// original arguments, argv[0] included). Returns only when that failed,
// with the system's words.
[[nodiscard]] Status relaunch(char** argv);

}  // namespace ovel::platform
