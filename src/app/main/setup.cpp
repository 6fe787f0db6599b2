#include "app/main/setup.h"

namespace ovel::app {

std::filesystem::path index_path(const Application& app) {
  auto dir = app.data_dir();
  return (dir ? *dir : std::filesystem::path(".")) / "index.sqlite3";
}

void setup(Application& app) {
  const std::filesystem::path path = index_path(app);
  (void)path;
}

}  // namespace ovel::app
