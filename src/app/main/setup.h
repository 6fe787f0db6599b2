// The one-time set-up, run on the main thread when the event loop is ready
// and before the page loads. It never fails: whatever goes wrong shows up
// later as the answer of the commands that need it.
#pragma once

#include <filesystem>

#include "app/application.h"

namespace ovel::app {

// The index file: the data folder joined with "index.sqlite3", or the
// working directory's when the platform names no data folder.
std::filesystem::path index_path(const Application& app);

void setup(Application& app);

}  // namespace ovel::app
