// The sentences the command handlers write themselves, in one place. The
// dispatcher's own sentences (missing key, invalid arguments, not found) are
// the shell's, in app/dispatch.h; the store's pass through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace ovel::commands::sentences {

// A command that needs the founder's own addresses (triage now, raise the
// gap questions) before any is known.
inline constexpr std::string_view kNoOwnAddress =
    "Ovel does not know your own email address yet. Connect a mailbox, or sign in.";

// A count argument kept in 32 bits that does not fit (count32).
inline constexpr std::string_view kCountTooLarge = "expected a count no greater than 4294967295";

// index_forget.
inline constexpr std::string_view kWhichChain = "which chain?";
inline constexpr std::string_view kWhichAccount = "which account?";
inline std::string unknown_scope(std::string_view scope) { return fmt::format("unknown scope `{}`", scope); }

// The standard-error lines of the re-derivation after an alias change, each
// ending in a line break.
inline std::string rederived(std::int64_t changed) {
  return fmt::format("re-derived whose move for {} obligation(s) after an address change\n", changed);
}
inline std::string could_not_rederive(std::string_view why) {
  return fmt::format("could not re-derive whose move: {}\n", why);
}

// The cloud sign-in: refused in local-only mode, and refused when the
// identity service and the API name different databases.
inline constexpr std::string_view kLocalOnlySignIn =
    "This Ovel runs in local-only mode. Unset OVEL_LOCAL_ONLY and restart to sign in.";
inline std::string misconfigured(std::string_view identity_db, std::string_view api_db) {
  return fmt::format(
      "Ovel is misconfigured: sign-in is backed by database {} but the API is backed by {}. Signing in would "
      "produce a session the API refuses. This is a deployment fault, not your account.",
      identity_db, api_db);
}

// The browser did not open (the cloud sign-in, the Microsoft 365
// connection): the system's reason.
inline std::string could_not_open_browser(std::string_view why) {
  return fmt::format("could not open your browser: {}", why);
}

}  // namespace ovel::commands::sentences
