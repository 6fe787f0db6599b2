// Cloud error kinds, their JSON, the lenient error body and the status table
// (errors.h). The sentences live here and nowhere else.
#include "cloud/errors.h"

#include <array>

#include <fmt/format.h>

#include "auth/tokens.h"
#include "text/unicode.h"

namespace ovel::cloud {
namespace {

// Indexed by the enum's numeric value, so the order must follow CloudErrorKind exactly. A new kind
// needs its name at the same position and a larger array size, or kind_name() reads the wrong
// entry or past the end.
constexpr std::array<std::string_view, 10> kKindNames = {
    "NotSignedIn", "TierRequired", "Stale",       "MissingScope", "Refused",
    "NoOrganization", "NotFound",  "RateLimited", "Unverifiable", "Other",
};

constexpr std::string_view kSessionExpired = "Your Ovel session has expired. Sign in again.";
// The {} takes the service's own words from msg(). They go in as an argument, so braces inside
// them are not read as format fields.
constexpr std::string_view kMissingScope =
    "{} Signing in again will grant it \u2014 refreshing will not, because a refresh cannot widen what a token is "
    "allowed to reach.";
constexpr std::string_view kNotFound = "Ovel has no such record for this account.";
constexpr std::string_view kConflict = "Someone changed this task somewhere else. Reloading to pick it up.";
constexpr std::string_view kPreconditionMissing = "{} (this app did not send it \u2014 a bug here)";
constexpr std::string_view kRateLimited = "Too many requests. Ovel allows 20 every 5 minutes; try again shortly.";
constexpr std::string_view kUnverifiable =
    "Ovel could not verify your plan just now. This is not a limit on your account \u2014 try again.";

// The reason code that means the plan lacks the feature; compared exactly.
constexpr std::string_view kTierRequiredCode = "OVEL_TIER_REQUIRED";

constexpr std::size_t kQuotedCharacters = 200;

// The member as text: absent or null is none; any other type means the body
// is not an ApiError.
bool read_member(const text::Json& body, const char* key, std::optional<std::string>& out) {
  auto it = body.find(key);
  // Absent and null leave `out` untouched and still succeed, so the caller cannot tell them apart.
  if (it == body.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

// The kind and sentence of a refusal, before its fine print.
static CloudError classify_refusal(std::uint16_t status, std::string_view body);

std::string_view kind_name(CloudErrorKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

void to_json(text::Json& j, const CloudError& e) {
  // Starting from an empty object discards whatever j held, leaving just these two members.
  j = text::Json::object();
  j["kind"] = kind_name(e.kind);
  j["message"] = e.message;
}

ApiError read_api_error(std::string_view body) {
  auto parsed = text::parse_json(body);
  if (!parsed || !parsed->is_object()) return {};
  ApiError e;
  // One wrongly typed member discards the other too: {"error": "x", "ovelCode": 5} reads as
  // neither. A 403 with that body then becomes MissingScope and quotes the raw body.
  if (!read_member(*parsed, "error", e.error) || !read_member(*parsed, "ovelCode", e.ovel_code)) return {};
  return e;
}

CloudError classify(std::uint16_t status, std::string_view body) {
  CloudError e = classify_refusal(status, body);
  const ApiError api = read_api_error(body);
  e.status = status;
  // Either member is enough. A gateway's HTML page, an empty body or {} gives false.
  e.service_said = api.error.has_value() || api.ovel_code.has_value();
  return e;
}

static CloudError classify_refusal(std::uint16_t status, std::string_view body) {
  const ApiError api = read_api_error(body);
  auto msg = [&] {
    // The service's sentence is used at full length, even when empty; the 200-character cut
    // applies only to the raw body below.
    if (api.error) return *api.error;
    // Invalid bytes are replaced before the cut, so the count runs over whole code points and the
    // cut cannot split one.
    const std::string valid = text::to_valid_utf8(body);
    return std::string(text::take_code_points(valid, kQuotedCharacters));
  };
  switch (status) {
    case 401:
      return {CloudErrorKind::NotSignedIn, std::string(kSessionExpired)};
    case 403:
      // The missing code must be handled first, as the next line dereferences it. An empty
      // ovelCode is still a code and ends as Refused.
      if (!api.ovel_code) return {CloudErrorKind::MissingScope, fmt::format(fmt::runtime(kMissingScope), msg())};
      if (*api.ovel_code == kTierRequiredCode) return {CloudErrorKind::TierRequired, msg()};
      return {CloudErrorKind::Refused, msg()};
    case 404:
      return {CloudErrorKind::NotFound, std::string(kNotFound)};
    case 409:
      return {CloudErrorKind::Stale, std::string(kConflict)};
    case 412:
      return {CloudErrorKind::NoOrganization, msg()};
    // Shares the kind Stale with 409 but has its own sentence: there the record changed, here the
    // precondition was not sent.
    case 428:
      return {CloudErrorKind::Stale, fmt::format(fmt::runtime(kPreconditionMissing), msg())};
    case 429:
      return {CloudErrorKind::RateLimited, std::string(kRateLimited)};
    case 503:
      return {CloudErrorKind::Unverifiable, std::string(kUnverifiable)};
    // Takes any status not listed, for instance a 500, or a 2xx the caller did not accept.
    default:
      return {CloudErrorKind::Other, msg()};
  }
}

CloudError to_cloud_error(const auth::AuthError& e) {
  // Only the NotSignedIn kind survives the crossing; other token failures become Other with their
  // sentence kept. me() relies on this for a failed renewal.
  return e.kind == auth::AuthError::NotSignedIn ? CloudError::not_signed_in(e.message) : CloudError::other(e.message);
}

}  // namespace ovel::cloud
