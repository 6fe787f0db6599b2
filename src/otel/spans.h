// Telemetry facts as OpenTelemetry trace spans, and the OTLP/JSON body of one
// export.
//
// A root run's closing fact becomes a span without a parent lasting the
// run's duration, its notes zero-length spans under it, a model call a client
// span under the run that made it (with its model and token counts), a
// failure a span with status error and the failure class as `error.type`.
// The records below are the parts of the body, written compactly with their
// keys in this order; 64-bit values are written as decimal text, as OTLP/JSON
// requires.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "store/assistant/facts.h"
#include "text/json.h"

namespace ovel::otel {

struct StringValue {
  std::string string_value;
  friend bool operator==(const StringValue&, const StringValue&) = default;
};

struct IntValue {
  std::int64_t int_value = 0;
  friend bool operator==(const IntValue&, const IntValue&) = default;
};

struct Attr {
  std::string key;
  std::variant<StringValue, IntValue> value;
  friend bool operator==(const Attr&, const Attr&) = default;
};

struct Status {
  int code = 0;  // 0 unset, 2 error
  friend bool operator==(const Status&, const Status&) = default;
};

struct Span {
  std::string trace_id;
  std::string span_id;
  std::optional<std::string> parent_span_id;  // the key is left out for a root
  std::string name;
  int kind = 1;  // 1 internal, 3 client
  std::int64_t start_time_unix_nano = 0;
  std::int64_t end_time_unix_nano = 0;
  std::vector<Attr> attributes;
  Status status;
  friend bool operator==(const Span&, const Span&) = default;
};

struct Resource {
  std::vector<Attr> attributes;
};

struct Scope {
  std::string name;
  std::string version;
};

struct ScopeSpans {
  Scope scope;
  std::vector<Span> spans;
};

struct ResourceSpans {
  Resource resource;
  ScopeSpans scope_spans;  // written as a list of one
};

void to_json(text::Json& j, const Attr& a);
void to_json(text::Json& j, const Span& s);
void to_json(text::Json& j, const ResourceSpans& r);

// The span of one fact; none when its `at` is not an RFC 3339 instant the
// nanosecond clock can hold. The start is the end less `ms` (none: 0),
// saturating; a fact without trace or span id gets fresh ones.
std::optional<Span> span_of(const store::RecordedFact& fact);

// The resource this program presents: service, version, the SDK, the
// system, the processor, and the install identifier when there is one.
Resource resource(const std::optional<std::string>& install_id);

// The body of one export: one ResourceSpans with one ScopeSpans holding the
// spans of `facts` in order (facts without a span are left out), as compact
// JSON. "{}" if it cannot be written.
std::string encode(std::span<const store::RecordedFact> facts, const std::optional<std::string>& install_id);

}  // namespace ovel::otel
