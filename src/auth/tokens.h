// The stored cloud session: one OAuth 2 token set in one keychain item
// (service "app.ovel.desktop", account "ovel-tokens"), never in a file, the
// index, the debug log or a fact. No copy is kept in memory: every reader
// reads the item, so a session renewed or erased anywhere in the process is
// seen by the next call. In local-only mode the item is never read and every
// reader behaves as if there were no session.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "auth/keychain_wait.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::auth {

inline constexpr std::string_view kTokenService = "app.ovel.desktop";
inline constexpr std::string_view kTokenAccount = "ovel-tokens";

// An access token is used only while now + 60 s is before its expiry.
inline constexpr std::uint64_t kFreshnessMarginSeconds = 60;

// The stored session, written as compact JSON with the keys in this order
// (scope null when there is none). Reading skips unknown keys; a missing
// access_token, refresh_token or expires_at, or a wrong type (a negative or
// fractional expires_at included), makes the whole item unreadable.
struct Tokens {
  std::string access_token;
  std::string refresh_token;  // may be empty: the identity service issued none
  std::uint64_t expires_at = 0;  // whole seconds since 1970-01-01 UTC
  std::optional<std::string> scope;

  friend bool operator==(const Tokens&, const Tokens&) = default;
};

constexpr auto json_shape(text::Tag<Tokens>) {
  return text::shape<Tokens>("Tokens", text::member("access_token", &Tokens::access_token),
                             text::member("refresh_token", &Tokens::refresh_token),
                             text::member("expires_at", &Tokens::expires_at), text::member("scope", &Tokens::scope));
}

// Whole seconds since 1970 by the process clock (rt::clock); 0 before 1970.
std::uint64_t now();
// Whether `t` has more than the margin left at now().
bool fresh(const Tokens& t);

// The identity service's base address: the host table's (hosts::hosts()).
std::string id_host();

// The item's tokens, on the calling thread (blocking while the keyring
// does); none in local-only mode, without an item, for an unreadable item and
// when the read fails (a keyring that refuses to read looks like a machine
// without a session).
std::optional<Tokens> load();

// Writes `tokens` over the item, on the calling thread, as long as the
// keyring takes; the keychain's sentence on failure. Does not look at
// local-only mode. The caller holds the renewal lock (state.h).
[[nodiscard]] Status store(const Tokens& tokens);

// Whether a session is stored, read without blocking past the wait.
struct Credential {
  enum Kind { Present, Absent, Unavailable };
  Kind kind = Absent;
  std::optional<Tokens> tokens;  // Present only
};

// load() behind the bounded keychain wait: Present with the tokens; Absent
// when load() gave none; Unavailable when the keyring did not answer within
// `wait` (the read runs on and its value is dropped) or the read threw.
Credential load_async(std::chrono::nanoseconds wait = kKeychainWait);

// The failure of a session operation: NotSignedIn (no usable session; signing
// in again is the remedy) or Other (the session stays; a later try may work).
struct AuthError {
  enum Kind { NotSignedIn, Other };
  Kind kind = Other;
  std::string message;

  static AuthError not_signed_in(std::string m) { return {NotSignedIn, std::move(m)}; }
  static AuthError other(std::string m) { return {Other, std::move(m)}; }
  friend bool operator==(const AuthError&, const AuthError&) = default;
};

template <class T>
using AuthResult = std::expected<T, AuthError>;

// The stored tokens, or: NotSignedIn "not signed in" (Absent), Other with the
// keyring's not-released sentence (Unavailable).
[[nodiscard]] AuthResult<Tokens> read_or_say_why(std::chrono::nanoseconds wait = kKeychainWait);

}  // namespace ovel::auth
