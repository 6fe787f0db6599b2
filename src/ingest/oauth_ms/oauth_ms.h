// Signing a Microsoft 365 mailbox in: the OAuth 2 authorisation-code flow of
// a public client with PKCE (S256), the browser's redirect received on a
// loopback listener opened for that one sign-in (listener.h), and the token
// endpoint's code exchange and refresh.
//
// One sign-in, as the mailbox-connection command runs it:
//   if (auto why = oauth_ms::config_error()) return fail(*why);
//   auto pair = auth::pkce();
//   auto state = text::new_id();
//   auto bound = oauth_ms::bind_loopback();           // listener.h
//   platform::open_uri(oauth_ms::authorize_url(bound->port, pair.challenge, state));
//   auto tokens = oauth_ms::await_graph_signin(std::move(bound->listener), state, pair.verifier, bound->port, stop);
//   ... ask Graph for /v1.0/me, store the account, keychain::write(kMailService, auth_ref, to_json_text(*tokens))
//
// The application id and tenant come from the environment (OVEL_MS_CLIENT_ID,
// OVEL_MS_TENANT_ID) and are read at every call.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/client.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::ingest::oauth_ms {

// The application id that means "no registration": a build without one of
// its own, run without OVEL_MS_CLIENT_ID.
inline constexpr std::string_view kPlaceholderClientId = "HBYS-HXZWYMSN";
inline constexpr std::string_view kDefaultTenant = "common";
inline constexpr std::size_t kLongestTenant = 64;
inline constexpr std::string_view kClientIdVariable = "OVEL_MS_CLIENT_ID";
inline constexpr std::string_view kTenantVariable = "OVEL_MS_TENANT_ID";
// Longest part of a refusal's body quoted, in characters.
inline constexpr std::size_t kLongestDetail = 300;
// The lifetime assumed when the token answer names none.
inline constexpr std::uint64_t kDefaultLifetimeSeconds = 3600;

// The tokens of one Microsoft mailbox: the keychain secret of its mail
// account, written as one compact object with exactly these keys in this
// order. Reading needs all three strings, skips other keys, and refuses a key
// given twice or text after the object.
struct MsTokens {
  std::string access_token;
  std::string refresh_token;  // may be empty: the sign-in answer carried none
  std::string expires_at;     // "YYYY-MM-DDTHH:MM:SS.mmmZ"; recorded, never consulted

  friend bool operator==(const MsTokens&, const MsTokens&) = default;
};
constexpr auto json_shape(text::Tag<MsTokens>) {
  return text::shape<MsTokens>("MsTokens", text::member("access_token", &MsTokens::access_token),
                               text::member("refresh_token", &MsTokens::refresh_token),
                               text::member("expires_at", &MsTokens::expires_at));
}
// The keychain form, and its strict reading.
std::string tokens_json(const MsTokens& tokens);
[[nodiscard]] Result<MsTokens> read_tokens(std::string_view json);

// What is read of the token endpoint's answer; every other key is skipped.
struct MsTokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;  // seconds
};
constexpr auto json_shape(text::Tag<MsTokenResponse>) {
  return text::shape<MsTokenResponse>("MsTokenResponse",
                                      text::member("access_token", &MsTokenResponse::access_token),
                                      text::member("refresh_token", &MsTokenResponse::refresh_token),
                                      text::member("expires_in", &MsTokenResponse::expires_in))
      .reading_only();
}

// The application id: the value with white space trimmed when that is not
// empty, else the build's (kBuildClientId, the placeholder unless the build
// names a registration). client_id() reads OVEL_MS_CLIENT_ID (unset or not
// UTF-8 counts as absent).
std::string client_id_from(std::optional<std::string_view> value);
std::string client_id();

// The tenant: trimmed, when it has 1 to 64 characters, each an ASCII letter,
// digit, '-' or '.'; "common" in every other case. tenant() reads
// OVEL_MS_TENANT_ID.
std::string tenant_from(std::optional<std::string_view> value);
std::string tenant();

// Why a sign-in cannot start: no registration (whatever the tenant), or a
// tenant variable that is set, not blank and not a tenant; none otherwise.
std::optional<std::string> config_error_from(std::optional<std::string_view> client_id,
                                             std::optional<std::string_view> tenant);
std::optional<std::string> config_error();

// "{graph resource}/Mail.Read {graph resource}/User.Read offline_access":
// sent with the authorisation request, the exchange and every refresh.
std::string scope();
// "http://127.0.0.1:{port}": no path, no trailing slash.
std::string redirect_uri(std::uint16_t port);

// "{authority}/{tenant}/oauth2/v2.0/authorize?" and eight pairs in this order:
// client_id, response_type=code, redirect_uri, response_mode=query, scope,
// state, code_challenge, code_challenge_method=S256; values percent-encoded
// (all but A-Z a-z 0-9 - . _ ~, upper-case hex). authorize_url takes the
// tenant and client id from the environment and the authority from
// endpoints().
std::string build_authorize_url(std::string_view authority, std::string_view tenant, std::string_view client_id,
                                std::uint16_t port, std::string_view challenge, std::string_view state);
std::string authorize_url(std::uint16_t port, std::string_view challenge, std::string_view state);

// The code of the redirect's request line, or the sentence why there is none
// (see sentences.h): the target's query is split at '&', keys compared as
// received, the last of a repeated key kept, values percent-decoded with '+'
// kept (invalid UTF-8 becomes empty); an error wins over a code.
[[nodiscard]] Result<std::string> code_from_request(std::string_view line, std::string_view expected_state);

// The token requests' client: 10 s to connect, 60 s for the whole request
// (the default client when those cannot be had). Nothing else bounds a
// refresh inside a mail pass.
net::Client token_client();

// POSTs the pairs, in order, as a form to "{authority}/{tenant}/oauth2/v2.0/token"
// through the logged send (one `http` debug row: never the form, never the
// answer). Failures: no answer, a status outside 2xx (quoting the trimmed
// body's first 300 characters), a 2xx that does not read.
[[nodiscard]] Result<MsTokenResponse> post_token(const net::Client& client,
                                                 const std::vector<std::pair<std::string, std::string>>& form,
                                                 std::stop_token stop = {});

// The answer as tokens: its refresh token when present and not empty, else
// `fallback`; expires_at now + expires_in (3600 when absent; held at the
// latest instant that can be written when the sum would overflow).
MsTokens to_tokens(const MsTokenResponse& answer, std::string_view fallback);

// The code exchange: grant_type=authorization_code, code, redirect_uri,
// client_id, code_verifier, scope. No refresh token in the answer: empty.
[[nodiscard]] Result<MsTokens> exchange(const net::Client& client, std::string_view code, std::string_view verifier,
                                        std::uint16_t port, std::stop_token stop = {});
// The refresh: grant_type=refresh_token, refresh_token, client_id, scope.
// No new refresh token in the answer: the current one stays.
[[nodiscard]] Result<MsTokens> refresh(const net::Client& client, std::string_view refresh_token,
                                       std::stop_token stop = {});

}  // namespace ovel::ingest::oauth_ms
