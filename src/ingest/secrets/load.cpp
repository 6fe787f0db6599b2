// Reading a mail account's credential behind the keychain wait.
#include <cstdio>
#include <utility>

#include "auth/sentences.h"
#include "ingest/secrets/secrets.h"
#include "ingest/secrets/sentences.h"
#include "keychain/keychain.h"

namespace ovel::ingest::secrets {

std::string sentence::credential_not_released() { return auth::sentence::credential_not_released(); }

Loaded load(std::string_view auth_ref, std::chrono::nanoseconds wait) {
  // The lambda owns a copy of the reference, because a read that outlives the wait may still use
  // it after the caller's string is gone.
  return auth::blocking_with_keychain_timeout(
      [ref = std::string(auth_ref)]() -> std::optional<std::string> {
        auto value = keychain::read(kMailService, ref);
        if (value) return std::move(*value);
        // The sentence names the keyring's failure, never the credential.
        std::fprintf(stderr, "mail credential %s: %s\n", ref.c_str(), value.error().c_str());
        // A failed read still counts as an answer, so load_or_say_why gives kNoCredential for it,
        // not the time-out sentence.
        return std::nullopt;
      },
      wait);
}

Result<std::string> load_or_say_why(std::string_view auth_ref, std::chrono::nanoseconds wait) {
  Loaded loaded = load(auth_ref, wait);
  // The outer level is empty when the wait ran out, the inner one when the read gave nothing; test
  // the outer before dereferencing it.
  if (!loaded) return fail(sentence::credential_not_released());
  if (!*loaded) return fail(std::string(sentence::kNoCredential));
  return std::move(**loaded);
}

}  // namespace ovel::ingest::secrets
