// How a cloud call fails: one CloudError, a kind the callers and the front
// end act on and a sentence for the founder.
//
// cloud::classify turns a refusal (an answered status that is not a success,
// and its body) into one. Failures before an answer arrives are built by the
// callers: not_signed_in when no token can be had, other("could not reach
// Ovel: ...") when nothing answered, other(a could-not-read sentence) for a
// reply that does not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "text/json.h"

namespace ovel::auth {
struct AuthError;
}

namespace ovel::cloud {

// The ten kinds, in this order; each is written by its name exactly.
enum class CloudErrorKind : std::uint8_t {
  NotSignedIn,     // no valid sign-in, or no access token to be had
  TierRequired,    // the account's plan does not include the feature
  Stale,           // the record changed elsewhere, or a precondition was missing
  MissingScope,    // the sign-in lacks a permission the call needs
  Refused,         // refused with a reason code of the service's own
  NoOrganization,  // the account has no organisation for this call
  NotFound,        // no such record for this account
  RateLimited,     // too many requests
  Unverifiable,    // the plan could not be checked just now
  Other,           // transport failures, unreadable replies, other statuses
};

// "NotSignedIn", "TierRequired", ...
std::string_view kind_name(CloudErrorKind kind);

struct CloudError {
  CloudErrorKind kind = CloudErrorKind::Other;
  std::string message;  // the sentence shown to the founder
  // False when no answer came at all (the request could not be sent, or the
  // connection broke before a status), which tells nothing of the record
  // asked for.
  bool answered = true;
  // For a refusal: its HTTP status, and whether its body was the service's
  // own error object ({"error": ...}) rather than a page a gateway in front
  // of it wrote. What tells a record's own failure from the service's (a 500
  // the service explains is about the record asked for; a bare 502 or 504
  // is about the service). Fine print: not part of what the error is, so
  // not compared.
  std::uint16_t status = 0;
  bool service_said = false;

  static CloudError not_signed_in(std::string message) { return {CloudErrorKind::NotSignedIn, std::move(message)}; }
  static CloudError other(std::string message) { return {CloudErrorKind::Other, std::move(message)}; }
  static CloudError unanswered(std::string message) { return {CloudErrorKind::Other, std::move(message), false}; }

  // The display form: the message alone, without the kind.
  const std::string& text() const { return message; }

  friend bool operator==(const CloudError& a, const CloudError& b) {
    return a.kind == b.kind && a.message == b.message && a.answered == b.answered;
  }
};

// What a command answers when it fails with a CloudError: exactly
// {"kind": kind_name, "message": the sentence}, in that order.
void to_json(text::Json& j, const CloudError& e);

// The display form, for fmt and for callers that fold it into a sentence of
// their own.
inline std::string to_string(const CloudError& e) { return e.message; }

// The error body the API service may send with a refusal. Read leniently:
// members other than these two are ignored, and a body that is not such an
// object (empty, text, HTML, malformed or duplicate-keyed JSON, a member of
// the wrong type) reads as having neither.
struct ApiError {
  std::optional<std::string> error;
  std::optional<std::string> ovel_code;  // JSON `ovelCode`

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

ApiError read_api_error(std::string_view body);

// The refusal's kind and sentence from its status and full body (empty when
// the body could not be read). Never fails and does no I/O. Where a sentence
// quotes the service, it takes the body's `error`, else the body's first 200
// characters (code points; invalid UTF-8 read as U+FFFD).
CloudError classify(std::uint16_t status, std::string_view body);

// The cloud error of the same kind with the same sentence as a failure of
// the sign-in's tokens (auth::access_token and its kin).
CloudError to_cloud_error(const auth::AuthError& e);

}  // namespace ovel::cloud

template <>
struct fmt::formatter<ovel::cloud::CloudError> : fmt::formatter<std::string_view> {
  auto format(const ovel::cloud::CloudError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
