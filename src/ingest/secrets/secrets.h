// A mail account's credential for the mail passes: the IMAP password or the
// Microsoft 365 tokens kept in the keychain under the account's auth_ref,
// read with a bounded wait, and the founder's sentence when there is none.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keychain_wait.h"
#include "text/result.h"

namespace ovel::ingest::secrets {

// The keychain service of every mail account's credential; the account is
// the mail account's auth_ref ("mail.{id}").
inline constexpr std::string_view kMailService = "app.ovel.desktop.mail";

// The credential; none when nothing usable is stored (no item, a missing
// part, or a read that failed, whose sentence goes to standard error); or
// no answer within `wait`. A read that outlives the wait goes on and holds
// the keychain until the keyring answers.
using Loaded = auth::KeychainOutcome<std::optional<std::string>>;
[[nodiscard]] Loaded load(std::string_view auth_ref, std::chrono::nanoseconds wait = auth::kKeychainWait);

// The credential, or the sentence for the founder: sentence::kNoCredential
// when none is stored, sentence::credential_not_released() when the keyring
// gave no answer in time.
[[nodiscard]] Result<std::string> load_or_say_why(std::string_view auth_ref,
                                                  std::chrono::nanoseconds wait = auth::kKeychainWait);

}  // namespace ovel::ingest::secrets
