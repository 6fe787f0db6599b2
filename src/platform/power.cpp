// The power source from the kernel's power-supply class (see power.h).
#include "platform/power.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/unicode.h"

namespace ovel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kAttributeBytes = 64;
// An attribute of the power-supply class is one short line; more than a
// page is not one.
constexpr std::size_t kReadAtMost = 4096;

// The first line of the file, read up to kReadAtMost bytes.
std::optional<std::string> first_line(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[512];
  bool failed = false;
  while (bytes.size() < kReadAtMost && bytes.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, kReadAtMost - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (failed) return std::nullopt;
  if (auto nl = bytes.find('\n'); nl != std::string::npos) bytes.resize(nl);
  return bytes;
}

struct Supply {
  std::optional<std::string> type;
  std::optional<std::string> status;
  fs::path dir;
};

// The supplies under `root` in sorted name order, a device's own battery
// left out.
std::vector<Supply> supplies(const fs::path& root) {
  std::vector<fs::path> dirs;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code dir_ec;
    // The class lists its supplies as links to the device's folder.
    if (fs::is_directory(it->path(), dir_ec)) dirs.push_back(it->path());
  }
  std::ranges::sort(dirs, [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  std::vector<Supply> out;
  for (const fs::path& dir : dirs) {
    if (read_attribute(dir / "scope") == "Device") continue;
    out.push_back(Supply{read_attribute(dir / "type"), read_attribute(dir / "status"), dir});
  }
  return out;
}

bool is_battery_like(const Supply& s) { return s.type == "Battery" || s.type == "UPS"; }

// now × 100 / full, floor, a negative amount as 0, at most 100; none unless
// both read and full is above 0.
std::optional<int> share_of(const fs::path& dir, const char* now_name, const char* full_name) {
  const auto now = read_number(dir / now_name);
  const auto full = read_number(dir / full_name);
  if (!now || !full || *full <= 0) return std::nullopt;
  const std::int64_t amount = std::max<std::int64_t>(*now, 0);
  // amount × 100 may not fit; compare first.
  if (amount >= *full) return 100;
  return static_cast<int>(amount * 100 / *full);
}

std::optional<int> charge_of(const fs::path& dir) {
  if (auto capacity = read_number(dir / "capacity"))
    return static_cast<int>(std::clamp<std::int64_t>(*capacity, 0, 100));
  if (auto energy = share_of(dir, "energy_now", "energy_full")) return energy;
  return share_of(dir, "charge_now", "charge_full");
}

}  // namespace

std::optional<std::string> read_attribute(const fs::path& file) {
  auto line = first_line(file);
  if (!line) return std::nullopt;
  const std::string_view trimmed = text::trim(*line);
  if (trimmed.empty() || trimmed.size() > kAttributeBytes) return std::nullopt;
  return text::to_valid_utf8(trimmed);
}

std::optional<std::int64_t> read_number(const fs::path& file) {
  auto value = read_attribute(file);
  if (!value) return std::nullopt;
  std::int64_t n = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  auto [end, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || end != last) return std::nullopt;
  return n;
}

Power power(const fs::path& root) {
  const std::vector<Supply> all = supplies(root);

  Power::Source source = Power::Source::unknown;
  if (std::ranges::any_of(all, [](const Supply& s) {
        return s.type && !is_battery_like(s) && read_number(s.dir / "online") == 1;
      })) {
    source = Power::Source::mains;
  } else if (std::ranges::any_of(all, [](const Supply& s) { return is_battery_like(s) && s.status == "Discharging"; })) {
    source = Power::Source::battery;
  } else if (std::ranges::any_of(all, [](const Supply& s) {
               return is_battery_like(s) &&
                      (s.status == "Charging" || s.status == "Full" || s.status == "Not charging");
             })) {
    source = Power::Source::mains;
  }
  if (source != Power::Source::battery) return Power{source, std::nullopt};

  bool internal = false;
  std::optional<int> charge;
  for (const Supply& s : all) {
    if (s.type != "Battery") continue;
    internal = true;
    if (auto c = charge_of(s.dir)) charge = c;
  }
  return internal ? Power::battery(charge) : Power::mains();
}

}  // namespace ovel::platform
