// This computer as a device of the founder's account: registering it with
// the API service and the device id kept in the index.
//
// The id the service assigns is stored under the sync_state key
// devices.device_id; the empty text there means the service no longer knew
// the old one and a new registration is due. Registrations may be repeated
// freely and may run at once (the sync pass, the device list): each sends
// the same key and stores the id it got; the last write wins.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "devices/api.h"
#include "devices/records.h"
#include "store/store.h"

namespace ovel::devices {

inline constexpr std::string_view kDeviceIdKey = "devices.device_id";
inline constexpr std::string_view kRegisteredAtKey = "devices.registered_at";

// Registers this computer (`register`, a C++ keyword, is not a name): POST
// /v1/devices with registration(device_key, name_or_fallback(computer_name),
// system_timezone). On 200 or 201 with {"device": Device} the device's id
// is stored under devices.device_id and the instant, in the long form
// ("…+00:00"), under devices.registered_at (a failed write is ignored), and
// the Device answered. Failures, each leaving the stored id as it was:
// the keychain's sentence or "the keychain did not answer in time" (Other;
// the state's keychain wait bounds it), send()'s, "could not read Ovel's
// device: …" for a 200 or 201 of another shape, cloud::classify for any
// other status.
[[nodiscard]] CloudResult<Device> register_device(auth::AuthState& state, store::Store& store,
                                                  std::stop_token stop = {});

// This installation's device id: the stored one, untrimmed, when it is not
// blank; otherwise (absent, blank, or a read that failed) the id of a new
// registration, or its failure.
[[nodiscard]] CloudResult<std::string> device_id(auth::AuthState& state, store::Store& store,
                                                 std::stop_token stop = {});

}  // namespace ovel::devices
