// The quest commands: start a quest, list and read quests and their runs,
// pause, resume, stop and extend one, and open a quest's folder.
//
// They create quests and change their status; they never run one, except
// that starting and resuming ask the runner once whether a run is due.
// Every command that changes a quest emits ovel://quest with its id.
#pragma once

#include <filesystem>
#include <functional>

#include "app/dispatch.h"
#include "text/result.h"

// Named so: `commands::quests` would hide ovel::quests inside ovel::commands.
namespace ovel::commands::quest_commands {

// What open_quest_folder reaches beyond the file system.
struct Desktop {
  // Shows the folder selected in the file manager.
  std::function<Status(const std::filesystem::path&)> reveal;
  // Opens the folder with the system's default opener.
  std::function<Status(const std::filesystem::path&)> open_path;
};

// The program's: platform::reveal and platform::open_path.
Desktop desktop();

void bind(app::Dispatcher& dispatcher, app::Application& app);
void bind(app::Dispatcher& dispatcher, app::Application& app, Desktop desktop);

}  // namespace ovel::commands::quest_commands
