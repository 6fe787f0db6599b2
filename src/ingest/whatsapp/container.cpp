// Where the WhatsApp client's container folder is, and whether its database
// is in it (see whatsapp.h).
#include <cstdlib>
#include <string>
#include <system_error>

#include "ingest/whatsapp/whatsapp.h"
#include "text/unicode.h"

namespace ovel::ingest::whatsapp {

std::optional<std::filesystem::path> container_path() {
  if (const char* named = std::getenv(std::string(kContainerVariable).c_str())) {
    const std::string_view folder = text::trim(named);
    if (!folder.empty()) return std::filesystem::path(folder);
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / kHomeContainer;
}

bool is_installed() {
  const auto container = container_path();
  if (!container) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(*container / kDatabase, ec);
}

}  // namespace ovel::ingest::whatsapp
