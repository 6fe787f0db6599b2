// The device list for the front end (records.h).
#include "devices/records.h"

namespace ovel::devices {

std::vector<ListedDevice> listed(const std::vector<Device>& devices, const std::optional<std::string>& current) {
  std::vector<ListedDevice> out;
  out.reserve(devices.size());
  for (const Device& d : devices) {
    out.push_back(ListedDevice{d.id, d.name, d.platform, d.app_version, d.created_at, d.last_seen_at,
                               current.has_value() && d.id == *current});
  }
  return out;
}

}  // namespace ovel::devices
