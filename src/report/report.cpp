// Building and sending a problem report.
#include "report/report.h"

#include <fmt/format.h>

#include "hosts/version.h"
#include "auth/session.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "vocabulary/model.h"
#include "otel/export.h"
#include "report/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::report {

namespace {

// Builds a report, posts it and turns whatever comes back into an Outcome. build does the local
// part and is the one source of an error result; send then adds the sign-in state, serializes the
// report and makes the request. From there on each failure is put into words by human_error or
// human_status and returned beside the report, so the caller still holds the full text.
std::optional<std::string> global_route(store::Store& index) {
  auto stored = store::sync_get(index, "global_route");
  // A failed read and an unset value both leave the report without a route.
  if (!stored || !*stored) return std::nullopt;
  auto route = model::parse_route(**stored);
  if (!route) return std::nullopt;
  // The route is written back from its parsed form, so stored text that does not parse never
  // reaches the report.
  return std::string(model::route_name(*route));
}

}  // namespace

Result<Report> build(store::Store* index, std::string_view message, const std::optional<std::string>& diagnostics) {
  const std::string_view trimmed = text::trim(message);
  // Tested after trimming, so a message of spaces alone fails too.
  if (trimmed.empty()) return fail(std::string(sentence::kNeedsSentence));
  Report r;
  r.message = std::string(text::take_code_points(trimmed, kMessageChars));
  r.app_version = std::string(hosts::kVersion);
  r.os = std::string(kOs);
  r.arch = std::string(kArch);
  if (index != nullptr) {
    r.install_id = otel::install_id(*index);
    r.route = global_route(*index);
  }
  if (diagnostics && !text::trim(*diagnostics).empty())
    r.diagnostics = std::string(text::cap_bytes(*diagnostics, kDiagnosticsBytes));
  return r;
}

Result<Outcome> send(auth::AuthState& auth, store::Store* index, std::string_view message,
                     const std::optional<std::string>& diagnostics, std::stop_token stop,
                     const net::Client* client) {
  auto built = build(index, message, diagnostics);
  if (!built) return fail(built.error());
  Outcome out;
  out.report = std::move(*built);
  auto token = auth::access_token(auth, stop);
  // Set before the body is serialized below, so the service and the returned Outcome see the same
  // value; a missing token only drops the header.
  out.report.signed_in = token.has_value();

  auto request = net::Request::json("POST", fmt::format("{}/v1/reports", hosts::hosts().api), text::to_json(out.report));
  if (token) request.secret_header("Authorization", "Bearer " + *token);
  auto response = (client != nullptr ? *client : hosts::client()).send(request, stop);
  if (!response) {
    out.why = human_error(response.error());
    return out;
  }
  // Only 201 counts as accepted; another 2xx status is reported through human_status as well.
  if (response->status() != 201) {
    response->close();
    out.why = human_status(response->status());
    return out;
  }
  auto body = response->text(net::kMaxListBody);
  if (body) {
    if (auto created = text::read_json<Created>(*body)) out.id = created->id;
  }
  return out;
}

std::string human_error(const net::Error& error) {
  // The time-out is tested first, so an error that is both a time-out and a failed connection
  // reads as too slow.
  if (error.timed_out()) return std::string(sentence::kTooSlow);
  if (error.connect) return std::string(sentence::kOffline);
  return fmt::format(sentence::kSendFailed, error.message);
}

std::string human_status(int status) {
  switch (status) {
    case 401: return std::string(sentence::kSession);
    case 404: return std::string(sentence::kNoEndpoint);
    case 413: return std::string(sentence::kTooLarge);
    case 429: return std::string(sentence::kPause);
    default: return fmt::format(sentence::kAnswered, status);
  }
}

}  // namespace ovel::report
