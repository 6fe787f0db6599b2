// The trace export: the oldest telemetry facts not yet delivered, at most
// 500, posted to the collector as OTLP/JSON spans in one request bounded by
// 15 s, and stamped exported when the collector accepts them (any 2xx,
// whatever the body says).
//
// Best effort and quiet: nothing is retried within an export, a batch that is
// not accepted waits for the next one, and the export leaves no fact or debug
// row of its own. The ingest token is never logged or put in a sentence.
// Runs on the caller's thread and holds no store lock between reading the
// batch and stamping it; two exports that overlap may send the same facts,
// each stamping them on acceptance.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "store/store.h"

namespace ovel::otel {

inline constexpr std::int64_t kBatch = 500;
inline constexpr std::chrono::seconds kRequestLimit{15};

// What one export came to: how many facts were stamped exported, and a short
// failure class when it was refused or failed ("refused", "rate_limited",
// "http_500", "token_not_publishable", or telemetry::classify's word for a
// refused address or a transport failure). No class and 0 when there was
// nothing to do: no collector address, or no waiting fact.
struct ExportResult {
  std::int64_t exported = 0;
  std::optional<std::string> failure;

  friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// One export to `collector` (trimmed; empty: no export) with `token`
// (trimmed; empty: no Authorization header). Never fails outward.
ExportResult export_facts(store::Store& store, std::string_view collector, std::string_view token,
                          std::stop_token stop = {});

// The installation's identifier for the collector: the stored
// telemetry.install_id when it is there and not blank; otherwise 16 fresh
// random bytes as 32 hex digits, stored (a failure to store is ignored).
std::string install_id(store::Store& store);

// The build's collector address and ingest token (OVEL_TELEMETRY_COLLECTOR,
// OVEL_TELEMETRY_TOKEN); both empty in a developer build.
std::string_view build_collector();
std::string_view build_token();

}  // namespace ovel::otel
