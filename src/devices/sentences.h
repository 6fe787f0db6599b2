// The device module's sentences and fixed texts, in one place. A
// placeholder holds the failure's own text (the reader's error, the HTTP
// client's error) or the date the caller gave.
#pragma once

#include <string_view>

namespace ovel::devices {

// What the registration says of this computer: the platform value the API
// service files it under, and the name it gets when the system gives none
// (other computers of the account show it, so it is not "this computer").
inline constexpr std::string_view kPlatform = "linux";
inline constexpr std::string_view kFallbackName = "Linux";

namespace sentence {

inline constexpr std::string_view kKeychainNoAnswer = "the keychain did not answer in time";
inline constexpr std::string_view kUnreachable = "could not reach Ovel: {}";
inline constexpr std::string_view kUnreadableDevice = "could not read Ovel's device: {}";
inline constexpr std::string_view kUnreadableLock = "could not read Ovel's brief lock: {}";
inline constexpr std::string_view kNotADate = "not a date: {}";
inline constexpr std::string_view kTakenOver = "Another device took over writing today's brief before this one finished.";

}  // namespace sentence
}  // namespace ovel::devices
