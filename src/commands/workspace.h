// The front end's hold on files: attaching the workspace folder, its
// documents in docs/, a quest folder's outputs and opening one of them, and
// opening a web link from a message in the founder's browser.
//
// The program keeps no record of the attached folder: every call names it
// and opens a Workspace for that call alone. None of these commands touches
// the index.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/dispatch.h"
#include "text/result.h"
#include "workspace/outputs.h"

namespace ovel::commands::workspace {

// What the handlers reach beyond the file system.
struct Desktop {
  // Shows a file selected in the file manager.
  std::function<Status(const std::filesystem::path&)> reveal;
  // Opens a file or package with its default application.
  std::function<Status(const std::filesystem::path&)> open_path;
  // Opens a file in a code editor, detached from the program.
  std::function<Status(const ovel::workspace::outputs::Editor&, const std::filesystem::path&)> open_in_editor;
  // Opens a web link in the browser.
  std::function<Status(std::string_view)> open_uri;
  // Whether the Claude command-line tool is found on this computer.
  std::function<bool()> claude_found;
};

// The program's: platform::reveal, open_path and open_uri, the editor's
// program started on its own, and tools::claude_bin.
Desktop desktop();

void bind(app::Dispatcher& dispatcher, app::Application& app);
void bind(app::Dispatcher& dispatcher, app::Application& app, Desktop desktop);

}  // namespace ovel::commands::workspace
