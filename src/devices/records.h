// The records the device and brief-lock endpoints exchange with the API
// service, and the device list handed to the front end.
//
// Cloud records are read with text::read_json<T>(body): unknown keys are
// skipped, a missing required key makes the whole answer unreadable, and the
// failure's sentence names the record ("missing field `id` (in Device at
// device)"). The front end's records (ListedDevice, DeviceList) are written
// with their keys in lower camel case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::devices {

// The body of POST /v1/devices. `timezone` is left out when none passed the
// checks of registration().
struct Registration {
  std::string device_key;
  std::string name;
  std::string platform;
  std::string app_version;
  std::optional<std::string> timezone;

  friend bool operator==(const Registration&, const Registration&) = default;
};

constexpr auto json_shape(text::Tag<Registration>) {
  return text::shape<Registration>(
      "Registration", text::member("device_key", &Registration::device_key), text::member("name", &Registration::name),
      text::member("platform", &Registration::platform), text::member("app_version", &Registration::app_version),
      text::member("timezone", &Registration::timezone).if_present());
}

// One device of the account as the API service describes it.
struct Device {
  std::string id;
  std::string name;
  std::string platform;
  std::string app_version;
  std::string created_at;
  std::string last_seen_at;
  bool is_current = false;  // the service's own mark; the program does not use it

  friend bool operator==(const Device&, const Device&) = default;
};

constexpr auto json_shape(text::Tag<Device>) {
  return text::shape<Device>("Device", text::member("id", &Device::id), text::member("name", &Device::name),
                             text::member("platform", &Device::platform),
                             text::member("app_version", &Device::app_version),
                             text::member("created_at", &Device::created_at),
                             text::member("last_seen_at", &Device::last_seen_at),
                             text::member("is_current", &Device::is_current).or_default());
}

// The answer to a registration: {"device": Device}.
struct DeviceEnvelope {
  Device device;
};

constexpr auto json_shape(text::Tag<DeviceEnvelope>) {
  return text::shape<DeviceEnvelope>("DeviceEnvelope", text::member("device", &DeviceEnvelope::device)).reading_only();
}

// The account's devices.
struct DevicesPage {
  std::vector<Device> devices;
  bool has_desktop = false;
};

constexpr auto json_shape(text::Tag<DevicesPage>) {
  return text::shape<DevicesPage>("DevicesPage", text::member("devices", &DevicesPage::devices),
                                  text::member("has_desktop", &DevicesPage::has_desktop).or_default())
      .reading_only();
}

// One row of the front end's device list.
struct ListedDevice {
  std::string id;
  std::string name;
  std::string platform;
  std::string app_version;
  std::string created_at;
  std::string last_seen_at;
  bool this_device = false;

  friend bool operator==(const ListedDevice&, const ListedDevice&) = default;
};

constexpr auto json_shape(text::Tag<ListedDevice>) {
  return text::shape<ListedDevice>(
      "ListedDevice", text::member("id", &ListedDevice::id), text::member("name", &ListedDevice::name),
      text::member("platform", &ListedDevice::platform), text::member("appVersion", &ListedDevice::app_version),
      text::member("createdAt", &ListedDevice::created_at), text::member("lastSeenAt", &ListedDevice::last_seen_at),
      text::member("thisDevice", &ListedDevice::this_device));
}

// The answer of the device list command.
struct DeviceList {
  std::vector<ListedDevice> devices;
  bool has_desktop = false;

  friend bool operator==(const DeviceList&, const DeviceList&) = default;
};

constexpr auto json_shape(text::Tag<DeviceList>) {
  return text::shape<DeviceList>("DeviceList", text::member("devices", &DeviceList::devices),
                                 text::member("hasDesktop", &DeviceList::has_desktop));
}

// Each device as a row, in the same order; `this_device` exactly for the row
// whose id equals `current` byte for byte (none marked without a current
// id). The service's is_current plays no part.
std::vector<ListedDevice> listed(const std::vector<Device>& devices, const std::optional<std::string>& current);

// The day's brief lock as it stands after a request. `device_name` and
// `expires_at` are read as optional (missing or null give none), so that an
// answer without them still tells the brief pass who holds the day.
struct Lock {
  std::string for_date;
  std::string state;  // only "done" means anything to the program
  std::string device_id;
  std::optional<std::string> device_name;
  std::string acquired_at;
  std::optional<std::string> expires_at;
  std::optional<std::string> completed_at;

  friend bool operator==(const Lock&, const Lock&) = default;
};

constexpr auto json_shape(text::Tag<Lock>) {
  return text::shape<Lock>("Lock", text::member("for_date", &Lock::for_date), text::member("state", &Lock::state),
                           text::member("device_id", &Lock::device_id),
                           text::member("device_name", &Lock::device_name),
                           text::member("acquired_at", &Lock::acquired_at),
                           text::member("expires_at", &Lock::expires_at),
                           text::member("completed_at", &Lock::completed_at));
}

// The answer of both lock endpoints. `acquired` absent or null is "not
// given".
struct LockAnswer {
  std::optional<bool> acquired;
  Lock lock;

  friend bool operator==(const LockAnswer&, const LockAnswer&) = default;
};

constexpr auto json_shape(text::Tag<LockAnswer>) {
  return text::shape<LockAnswer>("LockAnswer", text::member("acquired", &LockAnswer::acquired),
                                 text::member("lock", &LockAnswer::lock));
}

// What one answer to a lock request means for this device.
struct LockOutcome {
  enum class Kind {
    Acquired,  // this device holds the lock and may write the brief
    Held,      // another device holds it; its name and expiry are in the lock
    Done,      // the day's brief is complete; device_name wrote it
  };
  Kind kind = Kind::Held;
  Lock lock;

  friend bool operator==(const LockOutcome&, const LockOutcome&) = default;
};

}  // namespace ovel::devices
