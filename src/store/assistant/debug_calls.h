// The debug-call ring: the recent outbound HTTP calls and model turns that the
// settings' two debug viewers show, one table for both kinds ("http", "ai").
//
// It is a ring, not a log: every write prunes its kind to the newest
// DEBUG_CALL_CAP rows and drops every row older than a day, so the table stays
// a small, recent window. Bodies of calls to the cloud's own hosts are
// withheld when the row is written, never only when it is shown: they are the
// founder's mail and the program's instructions, and must not sit in the file.
//
// The debug log (its own Store on the index file, so that logging never waits
// for the main index's lock) is the only writer; the viewers read through the
// main index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// The rows kept per kind.
inline constexpr std::int64_t DEBUG_CALL_CAP = 2000;

// What a writer hands to debug_log. HTTP calls carry method, path and host;
// model turns carry model, route and the bodies, and no host.
struct NewDebugCall {
  std::optional<std::int64_t> status;
  std::string kind;
  std::optional<std::string> method;
  std::optional<std::string> path;
  std::optional<std::string> host;  // with its port, if the URL had one
  std::optional<std::string> model;
  std::optional<std::string> route;
  std::optional<std::string> sent;
  std::optional<std::string> response;
  std::optional<std::string> error;
  std::int64_t duration_ms = 0;
  bool ok = false;
};

// A stored row. `at` is in the long form ("2026-03-01T08:30:00.120+00:00");
// `redacted` says the bodies were withheld.
struct DebugCall {
  std::int64_t id = 0;
  std::string at;
  std::string kind;
  std::optional<std::string> method;
  std::optional<std::string> path;
  std::optional<std::string> host;
  std::optional<std::int64_t> status;
  bool ok = false;
  std::int64_t duration_ms = 0;
  std::optional<std::string> model;
  std::optional<std::string> route;
  std::optional<std::string> sent;
  std::optional<std::string> response;
  std::optional<std::string> error;
  bool redacted = false;

  friend bool operator==(const DebugCall&, const DebugCall&) = default;
};

// The columns' names as keys, in the table's order, every key present and
// absent values as null; ok and redacted as booleans.
void to_json(text::Json& j, const DebugCall& c);

// Whether `host` (a URL's host, with or without ":port") lies in `domain`:
// with the port cut at the first colon, it equals the domain or ends with a
// dot followed by it. Exact and case-sensitive, as written in the URL:
// "api.ovel.example:8443" is in "ovel.example", "xovel.example" is not.
bool in_domain(std::string_view host, std::string_view domain);

// Writes one call into the ring and answers the row as stored. A call whose
// host is in `cloud_domain` (the build's cloud domain; tests pass their own)
// is stored without its bodies and marked redacted, whatever it carried; a
// call without a host is never redacted. Stamps `at` with the clock's instant
// in the long form, then, in one write transaction, inserts, prunes the
// call's kind to its newest DEBUG_CALL_CAP rows and deletes the rows of either
// kind older than debug_call_cutoff(). A failure answers SQLite's text; a row
// inserted before a failing prune or expiry stays (unless SQLite itself
// rolled the transaction back: a full disk, an I/O error).
[[nodiscard]] Result<DebugCall> debug_log(Store& store, const NewDebugCall& call, std::string_view cloud_domain);

// The newest `limit` rows of `kind`, newest first.
[[nodiscard]] Result<std::vector<DebugCall>> debug_calls(Store& store, std::string_view kind, std::int64_t limit);

// The model of the newest "ai" row that names one and answered (ok), and
// when it was written.
struct ModelCall {
  std::string model;
  std::string at;

  friend bool operator==(const ModelCall&, const ModelCall&) = default;
};
// None when no such row is left.
[[nodiscard]] Result<std::optional<ModelCall>> last_model_call(Store& store);

// Deletes every row of both kinds; answers how many.
[[nodiscard]] Result<std::int64_t> forget_debug_calls(Store& store);

// Deletes the debug calls whose `at` is earlier than `cutoff` (compared as
// text); answers how many.
[[nodiscard]] Result<std::int64_t> expire_debug_calls(Store& store, std::string_view cutoff);

// One day (86,400 s) before now in the long form the debug log stamps its
// rows with: offset "+00:00" and as many fractional digits as the instant
// needs ("2026-03-01T08:30:00.120+00:00"). The two forms of instant must not
// be mixed in one comparison.
std::string debug_call_cutoff();

}  // namespace ovel::store
