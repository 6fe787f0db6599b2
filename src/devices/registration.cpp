// Registering this computer and the stored device id (registration.h).
#include "devices/registration.h"

#include <fmt/format.h>

#include "devices/identity.h"
#include "devices/sentences.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::devices {

CloudResult<Device> register_device(auth::AuthState& state, store::Store& store, std::stop_token stop) {
  // A keychain failure returns here, before anything is sent or stored, with the keychain's own
  // sentence carried over as a CloudError.
  auto key = device_key(state.keychain_wait());
  if (!key) return std::unexpected(cloud::CloudError::other(std::move(key.error())));
  const Registration body = registration(std::move(*key), name_or_fallback(computer_name()), system_timezone());

  auto answer = send(state, "POST", "/v1/devices", text::to_json(body), stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status != 200 && answer->status != 201) {
    return std::unexpected(cloud::classify(answer->status, answer->body));
  }
  auto envelope = text::read_json<DeviceEnvelope>(answer->body);
  if (!envelope) {
    return std::unexpected(
        cloud::CloudError::other(fmt::format(fmt::runtime(sentence::kUnreadableDevice), envelope.error())));
  }
  // The registration stands whether or not the index takes the id: the next
  // call registers again and gets the same one.
  (void)store::sync_set(store, kDeviceIdKey, envelope->device.id, stop);
  (void)store::sync_set(store, kRegisteredAtKey, text::iso_long(rt::clock().now()), stop);
  // The device is moved out only now because its id was still needed for the first store write
  // above.
  return std::move(envelope->device);
}

CloudResult<std::string> device_id(auth::AuthState& state, store::Store& store, std::stop_token stop) {
  auto stored = store::sync_get(store, kDeviceIdKey);
  // Three things must hold: the read worked, the key has a value, and the value is more than
  // whitespace. A stored " " therefore registers again, just as an absent key does.
  if (stored && *stored && !text::trim(**stored).empty()) return std::move(**stored);
  auto device = register_device(state, store, stop);
  if (!device) return std::unexpected(std::move(device.error()));
  // The id comes from the service's answer and is not read back from the store, so the caller gets
  // it even when register_device could not save it.
  return std::move(device->id);
}

}  // namespace ovel::devices
