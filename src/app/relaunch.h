// Restarting into the version an installation put on disk: the update
// command's step over the application's restart.
#pragma once

#include "app/application.h"

namespace ovel::app {

// Asks the application to quit; once its main loop has ended, the process
// is replaced by the program's own executable (its path as noted at
// start-up, so the new file, not the image this process runs) with the
// original arguments: the same pid, the new version. Returns at once; the
// restart itself happens on the main thread after the loop
// (platform::relaunch, called by the application builder).
inline void update_relaunch(Application& app) { app.restart(); }

}  // namespace ovel::app
