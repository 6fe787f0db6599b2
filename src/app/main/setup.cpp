// The one-time set-up: the index in the data folder, registered as managed
// state whether or not it opened.
#include "app/main/setup.h"

#include <memory>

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
}

}  // namespace ovel::app
