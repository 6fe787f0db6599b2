// One trace export (see export.h).
#include "otel/export.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "net/client.h"
#include "otel/endpoint.h"
#include "otel/sentences.h"
#include "otel/spans.h"
#include "store/assistant/facts.h"
#include "store/settings.h"
#include "telemetry/classify.h"
#include "telemetry/ids.h"
#include "text/codec.h"

namespace ovel::otel {
namespace {

constexpr std::string_view kInstallIdKey = "telemetry.install_id";

// Returns a view into the caller's text, valid only as long as that text; blank text gives an
// empty view.
std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

ExportResult failed(std::string_view failure_class) { return ExportResult{0, std::string(failure_class)}; }

// Only the class word from telemetry::classify goes into the result, not the failure's text.
ExportResult classified(std::string_view failure_text) { return failed(telemetry::classify(failure_text)); }

}  // namespace

std::string install_id(store::Store& store) {
  // A read that fails is treated like a missing or blank value, so it too leads to a new
  // identifier. A good value is returned as stored, without trimming.
  if (auto stored = store::sync_get(store, kInstallIdKey); stored && *stored && !trimmed(**stored).empty())
    return **stored;
  std::string made = text::random_hex(16);
  (void)store::sync_set(store, kInstallIdKey, made);
  return made;
}

// Address and token are judged before the store is read or a connection made, so a refused setting
// costs nothing and leaves the facts waiting.
ExportResult export_facts(store::Store& store, std::string_view collector, std::string_view token,
                          std::stop_token stop) {
  const std::string_view address = trimmed(collector);
  if (address.empty()) return {};
  if (auto s = check_endpoint(address); !s) return classified(s.error());
  const std::string_view key = trimmed(token);
  if (!key.empty() && !is_publishable(key)) return failed(failure::kTokenNotPublishable);

  auto batch = store::unexported_facts(store, kBatch);
  // A failed read of the store looks the same as an empty batch: nothing exported and no failure
  // class.
  if (!batch || batch->empty()) return {};
  std::vector<store::RecordedFact> facts;
  std::vector<std::int64_t> rowids;
  facts.reserve(batch->size());
  rowids.reserve(batch->size());
  // Splits the batch into rows to stamp and facts to encode. The facts are moved out, so the batch
  // must not be read after this loop.
  for (auto& [rowid, fact] : *batch) {
    rowids.push_back(rowid);
    facts.push_back(std::move(fact));
  }
  // The identifier is asked for only once there is something to send, so an export with nothing
  // waiting does not create one.
  const std::string body = encode(facts, install_id(store));

  auto client = net::Client::build({.total_timeout = kRequestLimit});
  if (!client) return classified(client.error().message);
  net::Request request = net::Request::with_body("POST", traces_url(address), body, "application/json");
  if (!key.empty()) request.secret_header("Authorization", auth_header(key));
  auto response = client->send(request, std::move(stop));
  if (!response) return classified(response.error().message);
  const int status = response->status();
  // The status alone decides the outcome, so the response is closed without its body being read.
  response->close();
  if (status >= 200 && status <= 299) {
    (void)store::mark_exported(store, rowids);
    // Counts the whole batch, including facts that encode left out because their time does not
    // parse: with 500 rows and 2 such facts, 498 spans are posted and 500 is reported.
    return ExportResult{static_cast<std::int64_t>(rowids.size()), std::nullopt};
  }
  if (status == 401 || status == 403) return failed(failure::kRefused);
  if (status == 429) return failed(failure::kRateLimited);
  // Whatever has no word of its own carries its number, so 503 becomes "http_503".
  return failed(fmt::format(fmt::runtime(failure::kHttpStatus), status));
}

}  // namespace ovel::otel
