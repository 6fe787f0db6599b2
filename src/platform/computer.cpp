// The computer's name and time zone from the kernel and /etc (computer.h).
#include "platform/computer.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "text/time.h"
#include "text/unicode.h"

namespace ovel::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// "/usr/share/zoneinfo/Europe/Paris" -> "Europe/Paris" (Debian's "posix/"
// and "right/" copies read as the zone itself); none without "zoneinfo/".
std::optional<std::string_view> zone_in_path(std::string_view path) {
  constexpr std::string_view marker = "zoneinfo/";
  const auto pos = path.rfind(marker);
  if (pos == std::string_view::npos) return std::nullopt;
  std::string_view name = path.substr(pos + marker.size());
  for (std::string_view copy : {"posix/", "right/"})
    if (name.starts_with(copy)) name.remove_prefix(copy.size());
  return name;
}

std::optional<std::string> if_zone(std::string_view name) {
  if (name.empty() || text::find_zone(name) == nullptr) return std::nullopt;
  return std::string(name);
}

// The zone a file names by where it lies or, hop by hop, where its links
// lead; a link chain longer than eight hops names none.
std::optional<std::string> zone_of_link(fs::path path) {
  for (int hop = 0; hop < 8; ++hop) {
    if (auto name = zone_in_path(path.string()))
      if (auto zone = if_zone(*name)) return zone;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    if (target.is_relative()) target = path.parent_path() / target;
    path = target.lexically_normal();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> computer_name_from(std::optional<std::string> kernel, const fs::path& hostname_file) {
  std::optional<std::string> name = std::move(kernel);
  if (!name || name->empty()) name = first_line(hostname_file);
  if (!name || name->empty() || !text::is_valid_utf8(*name)) return std::nullopt;
  return name;
}

std::optional<std::string> computer_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  std::optional<std::string> kernel;
  // A name that fills the buffer may have been cut without its terminator.
  if (::gethostname(buffer, sizeof buffer - 1) == 0) kernel = std::string(buffer);
  return computer_name_from(std::move(kernel), "/etc/hostname");
}

std::optional<std::string> timezone_name_from(std::optional<std::string_view> tz, const fs::path& localtime,
                                              const fs::path& timezone_file) {
  if (tz) {
    std::string_view name = *tz;
    if (name.starts_with(':')) name.remove_prefix(1);
    if (name.starts_with('/')) {
      if (auto zone = zone_of_link(fs::path(name))) return zone;
    } else if (auto zone = if_zone(name)) {
      return zone;
    }
  }
  if (auto zone = zone_of_link(localtime)) return zone;
  if (auto line = first_line(timezone_file)) return if_zone(text::trim(*line));
  return std::nullopt;
}

std::optional<std::string> timezone_name() {
  const char* tz = std::getenv("TZ");
  return timezone_name_from(tz ? std::optional<std::string_view>(tz) : std::nullopt, "/etc/localtime",
                            "/etc/timezone");
}

}  // namespace ovel::platform
