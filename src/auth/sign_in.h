// The browser sign-in to the Ovel cloud: the OAuth 2 authorisation-code flow
// of a public client with PKCE (RFC 6749, RFC 7636). The program opens the
// authorisation URL in the default browser; the identity service sends the
// browser back to app.ovel.desktop://oauth/callback, which the system hands
// to the running program as a deep link; the code in it is exchanged for the
// session's tokens (completion.h).
//
//   auto begun = state.begin();
//   open_in_browser(auth::authorize_url(begun.challenge, begun.state));
//   ... later, for the URL that came back:
//   auto callback = auth::parse_callback(url);
//   auto pending = state.claim(callback->state);
//   auth::post_token(auth::code_exchange_form(callback->code, pending->verifier));
#pragma once

#include <array>
#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json_record.h"
#include "text/result.h"

namespace ovel::auth {

// The flow's fixed values.
inline constexpr std::string_view kClientId = "ovel-desktop";  // a public client: no secret
inline constexpr std::string_view kRedirectUri = "app.ovel.desktop://oauth/callback";
inline constexpr std::string_view kAuthorizePath = "/api/auth/oauth2/authorize";
inline constexpr std::string_view kTokenPath = "/api/auth/oauth2/token";
inline constexpr std::string_view kDiscoveryPath = "/api/auth/.well-known/openid-configuration";
inline constexpr std::string_view kScope =
    "openid email profile offline_access ovel.me.read ovel.chat ovel.brief.read ovel.email.read "
    "ovel.calendar.read ovel.contacts.read ovel.tasks.read ovel.tasks.write ovel.agents.read ovel.agents.write "
    "ovel.devices.read ovel.devices.write ovel.sync.read ovel.sync.write";
// How long the discovery probe waits for the whole answer.
inline constexpr std::chrono::seconds kDiscoveryWait{4};

// A PKCE pair: 32 random bytes as base64url without fill (43 characters),
// and the S256 challenge, base64url of the verifier's SHA-256 (43).
struct Pkce {
  std::string verifier;
  std::string challenge;
};
Pkce pkce();
// The S256 challenge of a verifier.
std::string challenge_of(std::string_view verifier);
// 16 random bytes as base64url without fill (22 characters).
std::string new_state();

// The identity service's authorisation endpoint (on the base auth::id_host
// answers at this call) with client_id, response_type, redirect_uri, scope,
// state, code_challenge and code_challenge_method=S256, in that order, each
// value percent-encoded (all but A-Z a-z 0-9 - . _ ~; spaces as %20).
std::string authorize_url(std::string_view challenge, std::string_view state);

// What the browser's return carried.
struct Callback {
  std::string code;
  std::string state;
  friend bool operator==(const Callback&, const Callback&) = default;
};

// Reads the query after the URL's first '?' (scheme, host and path are not
// looked at; a '#' is no delimiter, so a fragment stays in the last value).
// Values are percent-decoded with '+' kept as '+', invalid UTF-8 giving an
// empty value; a name given twice keeps its last value; a piece without '='
// is skipped. An `error` wins over a code: "{error}: {error_description}",
// or the error alone. Fails with "the callback carried no query string" or
// "the callback was missing its code or state".
[[nodiscard]] Result<Callback> parse_callback(std::string_view url);

// The form pairs of a token request, in the order they are sent.
using Form = std::vector<std::pair<std::string, std::string>>;

// The authorisation-code exchange: grant_type, code, redirect_uri, client_id
// and code_verifier.
Form code_exchange_form(std::string_view code, std::string_view verifier);

// Whether the identity service can create accounts: its discovery document,
// read whatever the status, is an object whose prompt_values_supported is an
// array holding "create". Anything else (no answer within `wait`, a body
// that is not such JSON) is no; never fails.
bool identity_offers_signup(std::chrono::nanoseconds wait = kDiscoveryWait, std::stop_token stop = {});

// The scope's own cloud permissions (those beginning "ovel."), in request
// order; the session command reports them.
std::vector<std::string_view> wanted_scopes();

// Where create_account sent the founder: the identity service's own sign-up
// in the browser tab it opened, or the web app's sign-up page. Written as a
// bare JSON string, "in_app" or "web".
enum class SignupRoute { in_app, web };
constexpr std::array<std::string_view, 2> json_variant_names(text::Tag<SignupRoute>) { return {"in_app", "web"}; }

}  // namespace ovel::auth
