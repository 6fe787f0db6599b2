// Facts as spans and the export's body (see spans.h).
#include "otel/spans.h"

#include <chrono>
#include <limits>

#include "hosts/version.h"
#include "telemetry/event.h"
#include "telemetry/ids.h"
#include "telemetry/name.h"
#include "text/codec.h"
#include "text/time.h"

namespace ovel::otel {
namespace {

using telemetry::Event;
using telemetry::Name;

constexpr std::string_view kServiceName = "ovel-desktop";
constexpr std::string_view kSdkName = "ovel";
constexpr std::string_view kSdkLanguage = "cpp";
constexpr std::string_view kOsType = "linux";
constexpr std::string_view kScopeName = "ovel.desktop";
// Local model calls go to Ollama, the only system a model fact names.
constexpr std::string_view kModelSystem = "ollama";

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

// OTLP's numbers: span kind 1 is internal and 3 is client; status code 2 is an error, and the 0
// used otherwise means unset.
constexpr int kInternal = 1;
constexpr int kClient = 3;
constexpr int kError = 2;

Attr text_attr(std::string_view key, std::string_view value) {
  return Attr{std::string(key), StringValue{std::string(value)}};
}

Attr int_attr(std::string_view key, std::int64_t value) { return Attr{std::string(key), IntValue{value}}; }

// a - b, held at the ends of the 64-bit range.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  // A difference can only leave the range downwards when b is positive and upwards when b is
  // negative, so b's sign picks the end: the minimum minus 1 stays the minimum, the maximum minus
  // -1 stays the maximum.
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  // An overflowing product has no zero factor, so the signs alone tell its direction: unlike signs
  // give the minimum, like signs the maximum.
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace

// Writes the key and a value object whose member names the type. OTLP's JSON form carries 64-bit
// integers as strings, so 42 becomes {"intValue": "42"}. What is not a StringValue must be an
// IntValue, or std::get throws; a further kind of value needs its own branch here.
void to_json(text::Json& j, const Attr& a) {
  j = text::Json::object();
  j["key"] = a.key;
  if (const auto* s = std::get_if<StringValue>(&a.value)) {
    j["value"] = text::Json{{"stringValue", s->string_value}};
  } else {
    j["value"] = text::Json{{"intValue", std::to_string(std::get<IntValue>(a.value).int_value)}};
  }
}

void to_json(text::Json& j, const Span& s) {
  j = text::Json::object();
  j["traceId"] = s.trace_id;
  j["spanId"] = s.span_id;
  // A span without a parent leaves the member out instead of sending it empty.
  if (s.parent_span_id) j["parentSpanId"] = *s.parent_span_id;
  j["name"] = s.name;
  j["kind"] = s.kind;
  // Nanoseconds since 1970 exceed 2^53, beyond which a JSON number read as a double loses digits,
  // so both times travel as strings.
  j["startTimeUnixNano"] = std::to_string(s.start_time_unix_nano);
  j["endTimeUnixNano"] = std::to_string(s.end_time_unix_nano);
  j["attributes"] = s.attributes;
  j["status"] = text::Json{{"code", s.status.code}};
}

// The format takes lists of scopes and spans, while an export has a single scope, so that scope is
// wrapped in an array of one.
void to_json(text::Json& j, const ResourceSpans& r) {
  text::Json scope_spans = text::Json::object();
  scope_spans["scope"] = text::Json{{"name", r.scope_spans.scope.name}, {"version", r.scope_spans.scope.version}};
  scope_spans["spans"] = r.scope_spans.spans;
  j = text::Json::object();
  j["resource"] = text::Json{{"attributes", r.resource.attributes}};
  j["scopeSpans"] = text::Json::array({std::move(scope_spans)});
}

// Turns one fact into a span, or gives none when its time does not parse; encode then drops the
// fact. The fact is stamped at its end, so the start is worked out backwards from the duration.
std::optional<Span> span_of(const store::RecordedFact& fact) {
  // Instants the nanosecond clock cannot hold do not parse.
  const auto at = text::parse_rfc3339(fact.at);
  if (!at) return std::nullopt;
  const std::int64_t end = at->time_since_epoch().count();
  // Milliseconds become nanoseconds: a fact at 10:00:02 with ms 1500 starts at 10:00:00.5. Without
  // a duration, start and end are equal. Saturating keeps an absurd duration from overflowing,
  // which would be undefined for signed integers.
  const std::int64_t start = saturating_sub(end, saturating_mul(fact.ms.value_or(0), 1'000'000));

  // An event name that does not parse matches none of the comparisons below, so it still becomes a
  // span, internal and without error status, under its own name.
  const std::optional<Event> event = telemetry::parse_event(fact.event);
  const bool failure =
      event == Event::sync_failed || event == Event::model_failed || event == Event::command_failed;
  // model_failed belongs to both groups: its span is a client call and also an error.
  const bool model = event == Event::model_called || event == Event::model_failed;

  Span span;
  // Identifiers made here are not written back, so a fact stored without them gets different ones
  // if it is sent again.
  span.trace_id = fact.trace_id ? *fact.trace_id : new_trace_id();
  span.span_id = fact.span_id ? *fact.span_id : new_span_id();
  span.parent_span_id = fact.parent_id;
  span.name = fact.event;
  span.kind = model ? kClient : kInternal;
  span.start_time_unix_nano = start;
  span.end_time_unix_nano = end;
  span.status.code = failure ? kError : 0;
  if (fact.name) {
    const std::string name = Name::measured(*fact.name).text();
    // What the name means depends on the event, and failure is tested first. A model_failed fact
    // therefore puts its name in error.type and carries neither the model nor the system
    // attribute.
    if (failure) {
      span.attributes.push_back(text_attr("error.type", name));
    } else if (model) {
      span.attributes.push_back(text_attr("gen_ai.request.model", name));
      span.attributes.push_back(text_attr("gen_ai.system", kModelSystem));
    } else {
      span.attributes.push_back(text_attr("ovel.name", name));
    }
  }
  // An absent number adds no attribute, so the collector can tell "not measured" from a real 0.
  if (fact.n) span.attributes.push_back(int_attr("ovel.count", *fact.n));
  if (model) {
    if (fact.tokens_in) span.attributes.push_back(int_attr("gen_ai.usage.input_tokens", *fact.tokens_in));
    if (fact.tokens_out) span.attributes.push_back(int_attr("gen_ai.usage.output_tokens", *fact.tokens_out));
  }
  return span;
}

// Describes the sender once for the whole batch, so these attributes are not repeated on each
// span. Without an install identifier the instance attribute is left out.
Resource resource(const std::optional<std::string>& install_id) {
  Resource r;
  r.attributes.push_back(text_attr("service.name", kServiceName));
  r.attributes.push_back(text_attr("service.version", Name::measured(hosts::kVersion).text()));
  r.attributes.push_back(text_attr("telemetry.sdk.name", kSdkName));
  r.attributes.push_back(text_attr("telemetry.sdk.language", kSdkLanguage));
  r.attributes.push_back(text_attr("os.type", kOsType));
  r.attributes.push_back(text_attr("os.arch", kArch));
  if (install_id) r.attributes.push_back(text_attr("service.instance.id", Name::measured(*install_id).text()));
  return r;
}

// Builds the request body from the batch, with the spans in the order of the facts. The result can
// hold fewer spans than there were facts, even none, and the caller is not told which were
// dropped.
std::string encode(std::span<const store::RecordedFact> facts, const std::optional<std::string>& install_id) {
  ResourceSpans body{.resource = resource(install_id),
                     .scope_spans = {.scope = {std::string(kScopeName), std::string(hosts::kVersion)}, .spans = {}}};
  for (const store::RecordedFact& fact : facts)
    if (auto span = span_of(fact)) body.scope_spans.spans.push_back(std::move(*span));
  // Covers building the JSON as well as dumping it: whatever is thrown there, the caller gets
  // "{}", which still parses.
  try {
    return text::dump_json(text::Json{{"resourceSpans", text::Json::array({text::Json(body)})}});
  } catch (...) {
    return "{}";
  }
}

}  // namespace ovel::otel
