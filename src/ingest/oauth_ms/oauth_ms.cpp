// The Microsoft sign-in's configuration, addresses, redirect reading and
// token requests (oauth_ms.h).
#include "ingest/oauth_ms/oauth_ms.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "ingest/oauth_ms/endpoints.h"
#include "ingest/oauth_ms/sentences.h"
#include "net/body_limits.h"
#include "net/request.h"
#include "net/status.h"
#include "rt/clock.h"
#include "text/codec.h"
#include "text/json.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::ingest::oauth_ms {
namespace {

// The returned view points into the process environment and owns nothing, so it holds only until
// that variable is changed. The callers here copy what they keep into a string before returning.
// The name is copied first because getenv needs a terminating null, which a string_view does not
// promise.
std::optional<std::string_view> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  std::string_view v(value);
  if (!text::is_valid_utf8(v)) return std::nullopt;
  return v;
}

// The tenant goes into the URL paths unencoded, so this set has no '/', '?', '#' or '%'. Widening
// it to those would let a tenant value alter the rest of the address.
bool is_tenant_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A trimmed tenant text that may be used.
bool is_tenant(std::string_view t) {
  // The empty test is needed because all_of is true for an empty range. The size counts bytes,
  // which equals characters here since only ASCII passes: 64 is accepted, 65 is not.
  return !t.empty() && t.size() <= kLongestTenant && std::ranges::all_of(t, is_tenant_char);
}

std::string token_url() { return fmt::format("{}/{}/oauth2/v2.0/token", endpoints().authority, tenant()); }

}  // namespace

std::string tokens_json(const MsTokens& tokens) { return text::dump_json(text::to_json(tokens)); }

Result<MsTokens> read_tokens(std::string_view json) { return text::read_json<MsTokens>(json); }

std::string client_id_from(std::optional<std::string_view> value) {
  if (value) {
    std::string_view trimmed = text::trim(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(kBuildClientId);
}

std::string client_id() { return client_id_from(variable(kClientIdVariable)); }

std::string tenant_from(std::optional<std::string_view> value) {
  if (value) {
    std::string_view trimmed = text::trim(*value);
    // An unusable tenant falls back to the default without a word. config_error_from is what tells
    // the user, so it has to run before a sign-in starts.
    if (is_tenant(trimmed)) return std::string(trimmed);
  }
  return std::string(kDefaultTenant);
}

std::string tenant() { return tenant_from(variable(kTenantVariable)); }

std::optional<std::string> config_error_from(std::optional<std::string_view> client_id,
                                             std::optional<std::string_view> tenant) {
  // The resolved id is compared, not the variable, so a blank variable and one set to the
  // placeholder itself both end here when the build has no id of its own.
  if (client_id_from(client_id) == kPlaceholderClientId)
    return fmt::format(fmt::runtime(sentence::kNoRegistration), kClientIdVariable, kTenantVariable);
  if (tenant) {
    std::string_view trimmed = text::trim(*tenant);
    // Blank is let through because tenant_from then uses the default. A value such as "a/b" would
    // be replaced in the same way, but is reported since somebody meant it.
    if (!trimmed.empty() && !is_tenant(trimmed)) return fmt::format(fmt::runtime(sentence::kBadTenant), kTenantVariable);
  }
  return std::nullopt;
}

std::optional<std::string> config_error() {
  return config_error_from(variable(kClientIdVariable), variable(kTenantVariable));
}

std::string scope() {
  // offline_access is the scope that asks for a refresh token. Without it, refresh() would have
  // nothing to work with once the access token runs out.
  return fmt::format("{0}/Mail.Read {0}/User.Read offline_access", kGraphResource);
}

std::string redirect_uri(std::uint16_t port) { return fmt::format("http://{}:{}", "127.0.0.1", port); }

std::string build_authorize_url(std::string_view authority, std::string_view tenant, std::string_view client_id,
                                std::uint16_t port, std::string_view challenge, std::string_view state) {
  // The pairs below hold views, so the redirect and the scope need named strings that outlive the
  // loop.
  const std::string redirect = redirect_uri(port);
  const std::string sc = scope();
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"client_id", client_id}, {"response_type", "code"}, {"redirect_uri", redirect},
      {"response_mode", "query"}, {"scope", sc},           {"state", state},
      {"code_challenge", challenge}, {"code_challenge_method", "S256"},
  };
  std::string url = fmt::format("{}/{}/oauth2/v2.0/authorize?", authority, tenant);
  bool first = true;
  for (const auto& [key, value] : pairs) {
    if (!first) url += '&';
    first = false;
    url += key;
    url += '=';
    url += text::percent_encode(value);
  }
  return url;
}

std::string authorize_url(std::uint16_t port, std::string_view challenge, std::string_view state) {
  return build_authorize_url(endpoints().authority, tenant(), client_id(), port, challenge, state);
}

Result<std::string> code_from_request(std::string_view line, std::string_view expected_state) {
  // "GET /?code=abc&state=xyz HTTP/1.1" gives three pieces, of which the second is the target. The
  // method and version are not looked at.
  const auto pieces = text::split_whitespace(line);
  if (pieces.size() < 2) return fail(std::string(sentence::kMalformed));
  const std::string_view target = pieces[1];
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return fail(std::string(sentence::kNoQuery));

  std::optional<std::string> code, state, error, description;
  std::string_view query = target.substr(mark + 1);
  while (true) {
    const auto amp = query.find('&');
    // Without a further '&', amp is npos and substr takes the whole rest, so the last pair is
    // handled before the loop breaks.
    const std::string_view piece = query.substr(0, amp);
    // The split is at the first '=', so a value may hold more of them. A piece without one, such
    // as the empty piece in "a=1&&b=2", is skipped.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      const std::string_view key = piece.substr(0, eq);
      std::optional<std::string>* slot = key == "code"                ? &code
                                         : key == "state"             ? &state
                                         : key == "error"             ? &error
                                         : key == "error_description" ? &description
                                                                      : nullptr;
      if (slot) {
        std::string value = text::percent_decode(piece.substr(eq + 1), /*plus_as_space=*/false);
        // The value is emptied rather than dropped, so the key still counts as present: an
        // unreadable error is still an error.
        if (!text::is_valid_utf8(value)) value.clear();
        *slot = std::move(value);
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }

  if (error) {
    if (description) return fail(fmt::format(fmt::runtime(sentence::kErrorWithDescription), *error, *description));
    return fail(std::move(*error));
  }
  if (!code) return fail(std::string(sentence::kNoCode));
  if (!state) return fail(std::string(sentence::kNoState));
  // The state ties the redirect to the sign-in that was started, so a code is handed on only after
  // this comparison.
  if (*state != expected_state) return fail(std::string(sentence::kWrongState));
  return std::move(*code);
}

net::Client token_client() {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  o.total_timeout = std::chrono::seconds(60);
  auto built = net::Client::build(o);
  return built ? std::move(*built) : net::Client();
}

Result<MsTokenResponse> post_token(const net::Client& client,
                                   const std::vector<std::pair<std::string, std::string>>& form,
                                   std::stop_token stop) {
  auto response = debuglog::send_logged(client, net::Request::form("POST", token_url(), form), std::move(stop));
  if (!response) return fail(fmt::format(fmt::runtime(sentence::kCannotReach), response.error().message));
  auto body = response->ok() ? response->text(net::kMaxListBody) : response->excerpt(net::kMaxErrorBody);
  // A body that could not be read counts as empty. A refusal then gets the sentence without a
  // detail, and a 2xx fails in the JSON reader below.
  const std::string text = body ? std::move(*body) : std::string();
  if (!response->ok()) {
    // Trimming comes first so that leading white space does not use up the 300 characters. Cutting
    // by code points keeps a multi-byte character whole.
    const std::string detail(text::take_code_points(text::trim(text), kLongestDetail));
    const std::string status = net::status_line(response->status());
    if (detail.empty()) return fail(fmt::format(fmt::runtime(sentence::kRefusedSilently), status));
    return fail(fmt::format(fmt::runtime(sentence::kRefused), status, detail));
  }
  auto read = text::read_json<MsTokenResponse>(text);
  if (!read) return fail(fmt::format(fmt::runtime(sentence::kUnreadableReply), read.error()));
  return std::move(*read);
}

// An empty refresh token in the answer is treated like a missing one, so it cannot overwrite the
// one in `fallback`. An expires_in of 0 is kept as 0, since the default replaces only an absent
// value.
MsTokens to_tokens(const MsTokenResponse& answer, std::string_view fallback) {
  MsTokens t;
  t.access_token = answer.access_token;
  t.refresh_token =
      answer.refresh_token && !answer.refresh_token->empty() ? *answer.refresh_token : std::string(fallback);
  const std::uint64_t lifetime = answer.expires_in.value_or(kDefaultLifetimeSeconds);
  const text::Instant now = rt::clock().now();
  // An instant holds nanoseconds in 64 bits (up to the year 2262): a lifetime
  // that would go past that is held there.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(text::Instant::max() - now).count();
  // The sign of room is tested first because a negative value cast to unsigned would look huge. In
  // the last branch lifetime is below room, so both the cast to a signed number and the sum fit.
  const text::Instant at = room <= 0 || lifetime >= static_cast<std::uint64_t>(room)
                               ? text::Instant::max()
                               : now + std::chrono::seconds(static_cast<std::int64_t>(lifetime));
  t.expires_at = text::iso_millis(at);
  return t;
}

Result<MsTokens> exchange(const net::Client& client, std::string_view code, std::string_view verifier,
                          std::uint16_t port, std::stop_token stop) {
  // The port and verifier must be those of the authorisation request: the endpoint checks the
  // redirect address against it, and the verifier against the challenge sent there.
  auto answer = post_token(client,
                           {{"grant_type", "authorization_code"},
                            {"code", std::string(code)},
                            {"redirect_uri", redirect_uri(port)},
                            {"client_id", client_id()},
                            {"code_verifier", std::string(verifier)},
                            {"scope", scope()}},
                           std::move(stop));
  if (!answer) return fail(std::move(answer.error()));
  return to_tokens(*answer, "");
}

Result<MsTokens> refresh(const net::Client& client, std::string_view refresh_token, std::stop_token stop) {
  auto answer = post_token(client,
                           {{"grant_type", "refresh_token"},
                            {"refresh_token", std::string(refresh_token)},
                            {"client_id", client_id()},
                            {"scope", scope()}},
                           std::move(stop));
  if (!answer) return fail(std::move(answer.error()));
  // The current token is passed as the fallback, so the result is complete and can replace the old
  // tokens as a whole. Nothing is stored here; that is left to the caller.
  return to_tokens(*answer, refresh_token);
}

}  // namespace ovel::ingest::oauth_ms
