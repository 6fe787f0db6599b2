// The PKCE values, the authorisation URL, the browser's return, the code
// exchange's form and the sign-up probe (sign_in.h).
#include "auth/sign_in.h"

#include <array>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "auth/sentences.h"
#include "auth/tokens.h"
#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/request.h"
#include "rt/task.h"
#include "text/codec.h"
#include "text/json.h"
#include "text/unicode.h"

namespace ovel::auth {
namespace {

template <std::size_t N>
std::string random_base64url() {
  // Base64url carries 6 bits a character, so 32 bytes (256 bits) need 43 characters and 16 bytes
  // (128 bits) need 22.
  std::array<std::uint8_t, N> bytes{};
  text::random_bytes(bytes);
  return text::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string challenge_of(std::string_view verifier) {
  // Hashes the verifier's 43 characters, not the 32 bytes behind them, because the server repeats
  // the hash over the code_verifier text it receives.
  const auto digest = text::sha256(verifier);
  return text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

Pkce pkce() {
  std::string verifier = random_base64url<32>();
  // Must be computed before the verifier is moved into the result.
  std::string challenge = challenge_of(verifier);
  return {std::move(verifier), std::move(challenge)};
}

std::string new_state() { return random_base64url<16>(); }

std::string authorize_url(std::string_view challenge, std::string_view state) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"client_id", kClientId},  {"response_type", "code"},   {"redirect_uri", kRedirectUri},
      {"scope", kScope},         {"state", state},            {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  };
  std::string url = fmt::format("{}{}?", id_host(), kAuthorizePath);
  bool first = true;
  for (const auto& [name, value] : pairs) {
    // `first` is true for one pass only, so '&' goes between pairs and never straight after the
    // '?'.
    if (!std::exchange(first, false)) url += '&';
    url += name;
    url += '=';
    // Names are plain ASCII and go in as they are. Values need encoding: "://" in the redirect URI
    // becomes "%3A%2F%2F", and the spaces in the scope would otherwise break the URL.
    url += text::percent_encode(value);
  }
  return url;
}

Result<Callback> parse_callback(std::string_view url) {
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return fail(std::string(sentence::kNoQuery));
  // Optionals tell an absent name from an empty value: "code=" counts as present, a query without
  // "code" does not.
  std::optional<std::string> code, state, error, description;
  std::string_view rest = url.substr(mark + 1);
  // For "code=a&state=b", the first pass finds '&' at 6 and takes "code=a". The second finds none,
  // so substr takes all of "state=b" and the loop ends.
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // Splits at the first '=' only, so "code=ab==" keeps "ab==" as its value.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view name = piece.substr(0, eq);
      // Decoding follows the splitting, so an encoded "%26" or "%3D" stays part of the value
      // instead of acting as a separator.
      std::string value = text::percent_decode(piece.substr(eq + 1));
      if (!text::is_valid_utf8(value)) value.clear();
      if (name == "code") code = std::move(value);
      else if (name == "state") state = std::move(value);
      else if (name == "error") error = std::move(value);
      else if (name == "error_description") description = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  // Checked once the whole query is read, so an error wins wherever it stands among the pairs.
  if (error) {
    if (description) return fail(fmt::format(fmt::runtime(sentence::kRefusedAtSignIn), *error, *description));
    return fail(std::move(*error));
  }
  if (!code || !state) return fail(std::string(sentence::kMissingCodeOrState));
  return Callback{std::move(*code), std::move(*state)};
}

// redirect_uri is the same constant authorize_url sent; OAuth requires the two to match. The
// verifier must be the one whose challenge went out in that URL.
Form code_exchange_form(std::string_view code, std::string_view verifier) {
  return {
      {"grant_type", "authorization_code"},
      {"code", std::string(code)},
      {"redirect_uri", std::string(kRedirectUri)},
      {"client_id", std::string(kClientId)},
      {"code_verifier", std::string(verifier)},
  };
}

bool identity_offers_signup(std::chrono::nanoseconds wait, std::stop_token stop) {
  // The probe runs as a task so that the wait bounds the whole exchange,
  // body included; past it the task is stopped, which cuts the transfer.
  auto offered = rt::with_timeout(
      wait,
      [url = fmt::format("{}{}", id_host(), kDiscoveryPath)](std::stop_token token) {
        // Uses the task's own token, the one that is stopped when the wait runs out.
        auto response = debuglog::send_logged(hosts::client(), net::Request::get(url), token);
        if (!response) return false;
        auto body = response->text(net::kMaxListBody);
        if (!body) return false;
        auto document = text::parse_json(*body);
        if (!document || !document->is_object()) return false;
        auto values = document->find("prompt_values_supported");
        if (values == document->end() || !values->is_array()) return false;
        for (const auto& v : *values)
          if (v.is_string() && v.get_ref<const std::string&>() == "create") return true;
        return false;
      },
      std::move(stop));
  // Both layers must hold: a task that timed out or was stopped has no value, and one that
  // finished may still have answered false.
  return offered && *offered;
}

// The views point into the constant kScope, so they stay valid after the call.
std::vector<std::string_view> wanted_scopes() {
  std::vector<std::string_view> out;
  std::string_view rest = kScope;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    const std::string_view piece = rest.substr(0, space);
    // The dot is part of the test. Of the 18 scopes, "openid", "email", "profile" and
    // "offline_access" are dropped and 14 remain.
    if (piece.starts_with("ovel.")) out.push_back(piece);
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return out;
}

}  // namespace ovel::auth
