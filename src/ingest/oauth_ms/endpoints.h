// Where the Microsoft mailbox's requests go: the identity platform's
// authority (sign-in and tokens), Microsoft Graph's base address, Graph's
// resource identifier in the scope text, and the application id a build
// ships with.
//
// The addresses are build settings with Microsoft's public values
// (cmake -DOVEL_MS_AUTHORITY_URL=..., -DOVEL_GRAPH_URL=...). A bearer token
// goes wherever they point, so tests may move them only onto this machine:
// the override takes nothing but loopback origins, as the cloud hosts'
// does. The scope keeps Graph's public identifier whatever the override.
//
//   auto url = fmt::format("{}/v1.0/me", oauth_ms::endpoints().graph);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::ingest::oauth_ms {

// The build's values.
inline constexpr std::string_view kAuthorityUrl = OVEL_MS_AUTHORITY_URL;      // before "/{tenant}/oauth2/..."
inline constexpr std::string_view kGraphUrl = OVEL_GRAPH_URL;                 // before "/v1.0/..."
inline constexpr std::string_view kGraphResource = OVEL_GRAPH_RESOURCE;       // in the scope text
inline constexpr std::string_view kBuildClientId = OVEL_MS_DEFAULT_CLIENT_ID;  // when the environment names none

// Two origins without a trailing slash.
struct Endpoints {
  std::string authority;
  std::string graph;

  friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// The environment variable that points a program under test at a fake:
// {"authority":"http://127.0.0.1:P","graph":"http://127.0.0.1:P"}.
inline constexpr std::string_view kOverrideVariable = "OVEL_MS_HOSTS";

// Fails unless both origins are loopback ones (hosts::is_loopback_origin).
[[nodiscard]] Status check_override(const Endpoints& e);
[[nodiscard]] Result<Endpoints> read_override(std::string_view json);

// The override set in this process, else, where the environment's
// overrides are allowed (hosts::environment_overrides_allowed: automation
// builds only), the environment's (read once; a value that does not read or
// leaves this machine is ignored), else the build's values.
Endpoints endpoints();

// Puts `e` in force for this process; fails without a change when
// check_override refuses it. nullopt goes back to the environment's or the
// build's.
[[nodiscard]] Status set_override(std::optional<Endpoints> e);

// An override for a test's lifetime.
class ScopedEndpoints {
 public:
  explicit ScopedEndpoints(Endpoints e);
  ~ScopedEndpoints();
  ScopedEndpoints(const ScopedEndpoints&) = delete;
  ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;
};

}  // namespace ovel::ingest::oauth_ms
