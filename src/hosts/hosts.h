// Where the Ovel cloud lives and how the program talks HTTP to it: the
// local-only switch, the base addresses of the identity service, the API and
// the web app (production or staging), and the two process-wide HTTP clients
// every cloud call shares.
//
//   auto url = fmt::format("{}{}", hosts::hosts().api, "/v1/tasks");
//   auto response = debuglog::send_logged(hosts::client(), net::Request::get(url), stop);
//
// The switches read the environment at every call, so a change is seen by
// the next call. Tests point the base addresses at a loopback fake through an
// override that takes nothing but loopback origins, so that no build can be
// talked into sending a bearer token anywhere else.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/client.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::hosts {

// The base addresses of one cloud environment, each an origin without a
// trailing slash: the URL of a path is "{}{}" (base, then the path).
struct Hosts {
  std::string identity;  // authorisation, tokens, discovery document, /healthz
  std::string api;       // every call under /v1/, and /healthz
  std::string app;       // the web app (the sign-up page)

  friend bool operator==(const Hosts&, const Hosts&) = default;
};

// The build's two sets.
Hosts production();
Hosts staging();

// Local-only mode (no cloud sign-in and no cloud calls): OVEL_LOCAL_ONLY,
// trimmed of white space and with A-Z lower-cased, is one of 1, on, yes,
// true. Unset, not UTF-8, or any other value (0, off, the empty text) is off.
bool local_only();

// The override when one is in force; else staging when OVEL_ENV is exactly
// "stage" or "staging" (byte for byte); else production.
Hosts hosts();

// The web app's sign-up page of the set hosts() chooses: "{app}/signup".
std::string signup_url();

// The domain whose hosts the debug log treats as the cloud's own: the
// override's when one is in force, else kCloudDomain.
std::string cloud_domain();

// A test's stand-in for the cloud: three loopback origins and the domain
// they lie in (for the debug log's withholding of bodies).
struct Override {
  Hosts hosts;
  std::string domain;

  friend bool operator==(const Override&, const Override&) = default;
};

// The environment variable through which a program under test is pointed at
// a fake: the override's JSON, {"identity","api","app","domain"}.
inline constexpr std::string_view kOverrideVariable = "OVEL_CLOUD_HOSTS";

// Whether the environment's test overrides are read at all: this one, the
// Microsoft endpoints' (OVEL_MS_HOSTS), the vendors' and the web services'
// (vendors.h, web.h) and the update server's (updates.h). Off unless
// allow_environment_overrides() was called, which only the automation builds
// do at start: the released program never sends the founder's session,
// Microsoft token or vendor keys where its environment says, loopback or not.
// Overrides set in the process (set_override and its kin) are not affected.
void allow_environment_overrides();
bool environment_overrides_allowed();

// Whether `origin` is one an override may name: "http://127.0.0.1:P" or
// "http://NAME.localhost:P" (NAME lower-case labels of letters, digits and
// hyphens), P a port from 1 to 65535, nothing after it.
bool is_loopback_origin(std::string_view origin);

// Nothing when each of `origins` is a loopback origin; else "{origin} is
// not a loopback origin (http://127.0.0.1:PORT or http://NAME.localhost:PORT)"
// for the first that is not. The check of every override of where a service
// lives (this one, the vendors', the web services', Microsoft's).
[[nodiscard]] Status check_loopback(std::initializer_list<std::string_view> origins);

// An override's JSON read as an object whose `members` are each a required
// text, written to its place ({"api", &hosts.api}, ...); the object comes
// back for the members a caller reads itself. Fails with the parse error,
// "expected an object", "`{key}`: {why}" or "missing field `{key}`".
[[nodiscard]] Result<text::Json> read_override_members(
    std::string_view json, std::initializer_list<std::pair<std::string_view, std::string*>> members);

// Checks an override: every origin loopback, and the domain 127.0.0.1,
// localhost or a name under .localhost. Fails with the reason.
[[nodiscard]] Status check_override(const Override& o);
// Reads the JSON form (kOverrideVariable) and checks it.
[[nodiscard]] Result<Override> read_override(std::string_view json);
std::string override_json(const Override& o);

// Puts `o` in force for this process, in place of the environment's; fails
// without a change when check_override refuses it. nullopt removes every
// override, the environment's included, until the next set_override.
[[nodiscard]] Status set_override(std::optional<Override> o);

// The override in force: the one set_override gave, else, where the
// environment's overrides are allowed, the one in OVEL_CLOUD_HOSTS (read
// once, at the first call; a value that does not read or names a host off
// this machine is ignored), else none.
std::optional<Override> active_override();

// The clients' options: connect 10 s and whole request 30 s; connect 10 s
// and 120 s of silence between pieces of a streamed answer.
net::Options client_options();
net::Options streaming_options();

// The shared client for every ordinary cloud call, and the one for the
// streamed chat. Each is built by its first caller (callers that come
// meanwhile wait for that build) and kept for the life of the process; a
// build that fails leaves the client with the default options in its place,
// without a word. The references stay valid until the process ends.
const net::Client& client();
const net::Client& streaming_client();

}  // namespace ovel::hosts
