// The one-time set-up: the index in the data folder, registered as managed
// state whether or not it opened, the debug log's and the AI settings' own
// connections to it, and the data folder noted as one of the program's own,
// whose files may be opened with their applications.
#include "app/main/setup.h"

#include <memory>

#include "debuglog/log.h"
#include "platform/opener.h"
#include "providers/routing.h"
#include "store/index.h"

namespace ovel::app {

std::filesystem::path index_path(const Application& app) {
  auto dir = app.data_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "index.sqlite3";
}

void setup(Application& app) {
  const std::filesystem::path path = index_path(app);
  // Registered whether or not the index opened, so that every command that
  // needs it can answer why it is missing.
  app.state().manage(Injected::Index, std::make_shared<store::Index>(store::Store::open(path)));
  // A failure leaves the debug log off, silently.
  debuglog::attach(path);
  // The AI settings' own connection; a failure leaves it empty, silently.
  providers::attach(path);
  // Without a data folder the index lives in the working folder, which is
  // not the program's own.
  if (auto dir = app.data_dir()) platform::note_own_folder(*dir);
}

}  // namespace ovel::app
