// Where the trace export posts and how it presents itself: the check of the
// collector's address, the URL made of it, the Authorization value made of
// the ingest token, and the refusal of tokens that are private keys of other
// services. Pure functions over text.
#pragma once

#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::otel {

// Accepts "https://" followed by a host, and "http://" only to this machine
// (127.0.0.1, localhost or [::1], any port). Refuses with "that address has
// no host", "http is only allowed to a collector on this machine — use
// https" or "a collector address starts with http:// or https://". The
// scheme is compared exactly, in lower case.
[[nodiscard]] Status check_endpoint(std::string_view address);

// The host of an address without its scheme: up to and including the first
// "]" when it starts with "[" (all of it when there is none), else the text
// before the first ":", "/" or "?" (empty when it starts with one).
std::string_view host_of(std::string_view rest);

// The address without trailing slashes, with "/v1/traces" appended unless it
// already ends so.
std::string traces_url(std::string_view address);

// A token holding a space names its own scheme and is used unchanged;
// otherwise "Bearer {token}".
std::string auth_header(std::string_view token);

// Whether a token may be sent to a collector: false when it begins with one
// of the prefixes that mark a private key of another service ("ghp_", "phx_",
// "sk-", "sk_"; compared exactly). Such a key must never leave the program.
bool is_publishable(std::string_view token);

}  // namespace ovel::otel
