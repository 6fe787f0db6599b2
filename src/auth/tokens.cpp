// Reading and writing the stored session (tokens.h).
#include "auth/tokens.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "auth/sentences.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "rt/clock.h"
#include "store/mail/progress.h"
#include "text/json.h"

namespace ovel::auth {

std::string sentence::credential_not_released() {
  // The store's own wording opens the sentence, and the advice on the prompt and on unlocking
  // follows it.
  return fmt::format("{}. If a keychain prompt appeared, allow it; otherwise unlock this computer and try again.",
                     store::kCredentialNotReleased);
}

std::uint64_t now() {
  const auto since = std::chrono::floor<std::chrono::seconds>(rt::clock().now()).time_since_epoch().count();
  // A clock set before 1970 gives a negative count; cast straight to unsigned it would become a
  // huge time and make stored tokens look expired.
  return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

// The margin is added to now rather than taken from expires_at, which could wrap below zero for a
// small expiry. With expires_at 1000, now 939 is fresh (999 < 1000) and now 940 is not.
bool fresh(const Tokens& t) { return now() + kFreshnessMarginSeconds < t.expires_at; }

std::string id_host() { return hosts::hosts().identity; }

std::optional<Tokens> load() {
  if (hosts::local_only()) return std::nullopt;
  auto value = keychain::read(kTokenService, kTokenAccount);
  if (!value) {
    // The keyring's own text, never the item.
    std::fprintf(stderr, "cloud session: %s\n", value.error().c_str());
    return std::nullopt;
  }
  // The outer layer carries a failed read and the inner one a missing item, so a machine that
  // never signed in logs nothing.
  if (!*value) return std::nullopt;
  auto tokens = text::read_json<Tokens>(**value);
  if (!tokens) return std::nullopt;
  return std::move(*tokens);
}

Status store(const Tokens& tokens) {
  return keychain::write(kTokenService, kTokenAccount, text::dump_json(text::to_json(tokens)));
}

Credential load_async(std::chrono::nanoseconds wait) {
  if (hosts::local_only()) return {Credential::Absent, std::nullopt};
  // Two layers again: the outer is empty on a timeout or a throw, the inner is load()'s own
  // answer. A keyring that answers in time with an error therefore ends as Absent, not
  // Unavailable.
  auto loaded = blocking_with_keychain_timeout([] { return load(); }, wait);
  if (!loaded) return {Credential::Unavailable, std::nullopt};
  if (!*loaded) return {Credential::Absent, std::nullopt};
  return {Credential::Present, std::move(*loaded)};
}

AuthResult<Tokens> read_or_say_why(std::chrono::nanoseconds wait) {
  Credential c = load_async(wait);
  switch (c.kind) {
    // The dereference relies on load_async filling tokens whenever it answers Present.
    case Credential::Present: return std::move(*c.tokens);
    case Credential::Absent: return std::unexpected(AuthError::not_signed_in(std::string(sentence::kNotSignedIn)));
    case Credential::Unavailable: break;
  }
  return std::unexpected(AuthError::other(sentence::credential_not_released()));
}

}  // namespace ovel::auth
