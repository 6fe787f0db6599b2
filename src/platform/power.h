// What powers the machine right now, and on battery how charged the internal
// battery is: the one question behind the work budget's battery rules and
// the mail pass's faster spacing on mains.
//
// On Linux the kernel's power-supply class answers it: one folder per supply
// under /sys/class/power_supply, each with small attribute files (type,
// scope, online, status, capacity, energy_now/energy_full,
// charge_now/charge_full). Supplies are read in sorted name order; one whose
// scope is "Device" (a mouse, a headset) is ignored throughout.
//
//   1. The source: mains when a supply whose type is neither "Battery" nor
//      "UPS" is online; else battery when a Battery or UPS supply is
//      "Discharging"; else mains when one is "Charging", "Full" or "Not
//      charging"; else unknown.
//   2. An internal battery is a supply of type "Battery". Its charge is its
//      capacity (held to 0-100), else energy_now × 100 / energy_full, else
//      charge_now × 100 / charge_full (floor, a negative amount as 0, at most
//      100, only with a full value above 0). A later battery with a readable
//      charge replaces an earlier one's.
//   3. Mains and unknown stand as they are; on battery: battery with the
//      charge, battery with an unknown charge when no internal battery had a
//      readable one, and mains when there is no internal battery at all (a
//      desktop behind a UPS).
//
// Nothing is kept between calls and nothing fails: whatever cannot be read
// counts as absent. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ovel::platform {

struct Power {
  enum class Source : std::uint8_t { unknown, mains, battery };

  Source source = Source::unknown;
  std::optional<int> charge;  // whole percent 0-100; only on battery, when known

  static Power unknown() { return {}; }
  static Power mains() { return {Source::mains, std::nullopt}; }
  static Power battery(std::optional<int> charge = std::nullopt) { return {Source::battery, charge}; }

  bool on_battery() const { return source == Source::battery; }

  friend bool operator==(const Power&, const Power&) = default;
};

// The kernel's folder of power supplies.
inline constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";

// The power as the supplies under `root` tell it (see the file head).
Power power(const std::filesystem::path& root = kPowerSupplyRoot);

// One attribute file: its first line, trimmed, when that fits in 64 bytes
// (invalid UTF-8 replaced); none for a file that cannot be read, an empty
// first line or a longer one.
std::optional<std::string> read_attribute(const std::filesystem::path& file);
// The attribute read as a signed 64-bit whole number; none for anything else.
std::optional<std::int64_t> read_number(const std::filesystem::path& file);

}  // namespace ovel::platform
