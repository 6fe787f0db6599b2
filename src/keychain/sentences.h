// The keychain's sentences, in one place. The placeholder is the secret
// store's own text for the failure.
#pragma once

#include <string_view>

namespace ovel::keychain::sentence {

inline constexpr std::string_view kCannotOpen = "could not open the keychain: {}";
inline constexpr std::string_view kCannotRead = "could not read the keychain: {}";
inline constexpr std::string_view kCannotSave = "could not save to the keychain: {}";
inline constexpr std::string_view kCannotClear = "could not clear the keychain: {}";
// A value that would need more items than a read accepts; nothing is written.
inline constexpr std::string_view kTooLong = "could not save to the keychain: the value is too long";

}  // namespace ovel::keychain::sentence
