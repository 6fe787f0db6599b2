// The mail credential's sentences, in one place.
#pragma once

#include <string>
#include <string_view>

namespace ovel::ingest::secrets::sentence {

inline constexpr std::string_view kNoCredential = "no credential saved for this account";

// The keyring did not answer in time: it begins with
// store::kCredentialNotReleased, which the mail progress view looks for.
std::string credential_not_released();

}  // namespace ovel::ingest::secrets::sentence
