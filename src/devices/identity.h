// Who this installation is to the cloud: the device key kept in the system
// keyring, and the description of the computer sent when it registers.
//
// The device key is a random UUID minted once per keyring and sent only in
// the body of a registration; it is never written to the index, a log or a
// fact. A stored value of the wrong shape is replaced the next time the key
// is needed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keychain_wait.h"
#include "devices/records.h"
#include "text/result.h"

namespace ovel::devices {

inline constexpr std::string_view kKeyService = "app.ovel.desktop";
inline constexpr std::string_view kKeyAccount = "ovel-device-key";
// The longest name a registration carries, in bytes.
inline constexpr std::size_t kNameBytes = 100;

// A new random version-4 UUID in lower-case hex, 36 characters.
std::string mint_uuid();

// The shape test for the device key and for a stored device id where the
// device list asks for one: 36 bytes, '-' at 1-based positions 9, 14, 19 and
// 24, hex digits (either case) everywhere else. Version and variant digits
// are not checked.
bool is_uuid(std::string_view text);

// The device key: the keyring item's value trimmed of white space when that
// passes is_uuid (it is not rewritten), else a freshly minted key written
// over the item. A failed read or write answers the keychain's sentence (a
// failed write loses the minted key; the next call mints another). The
// keyring work runs on a worker of its own; past `wait`, or when it ends
// without an answer: "the keychain did not answer in time" (the work runs on).
[[nodiscard]] Result<std::string> device_key(std::chrono::nanoseconds wait = auth::kKeychainWait);

// The computer's name as the system reports it (platform::computer_name), or
// none; line ends and spaces are left for name_or_fallback.
std::optional<std::string> computer_name();
// The IANA name of the local time zone (platform::timezone_name), or none.
std::optional<std::string> system_timezone();

// The name to register: kFallbackName for none or a name blank after
// trimming, else the trimmed name cut to kNameBytes.
std::string name_or_fallback(const std::optional<std::string>& name);

// The body of a registration: the key, `name` cut to kNameBytes (again, for
// a caller that passes it uncut), kPlatform, the build's version, and the
// time zone trimmed, kept only when it is 1 to 64 bytes of ASCII letters,
// digits, '+', '-', '/' and '_', starts with a letter and has no "//".
Registration registration(std::string key, std::string_view name, const std::optional<std::string>& timezone);

}  // namespace ovel::devices
