// JSON reading and writing with the program's rules.
//
// Reading is strict: a field given twice (at any depth) is an error, and no
// input can throw past these functions. Counts accept only non-negative
// integers written without a fraction or exponent ("5", never "5.0", "-1" or
// "\"5\""). `null` reads as absent wherever a reader allows an absent value.
// Writing uses ordered_json, so a record's keys keep the order its to_json
// wrote them in, and replaces invalid UTF-8 instead of failing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/result.h"

namespace ovel::text {

using Json = nlohmann::ordered_json;

// Parses one JSON document. Fails on a syntax error, trailing text, nesting
// deeper than 512 levels or a duplicate key, with a short reason
// ("duplicate field `limit`", "too deeply nested").
[[nodiscard]] Result<Json> parse_json(std::string_view text);

// As parse_json, except that a field given twice is no failure: the later
// value is kept and the field is noted, for readers that answer a repeat in
// words of their own (the bridge names the argument it belongs to). Each
// note is the path from the root to the repeated key, that key last, with
// object keys as written and array positions in decimal; notes come in
// reading order, one per repeat. Every other rule of parse_json holds.
struct JsonWithRepeats {
  Json value;
  std::vector<std::vector<std::string>> repeats;
};
[[nodiscard]] Result<JsonWithRepeats> parse_json_noting_repeats(std::string_view text);

// An optional value as JSON: the value, or null when absent. Records write
// every key, so an absent field is written as null rather than left out.
template <class T>
Json nullable(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// Serialises compactly (no spaces). Invalid UTF-8 inside strings becomes U+FFFD.
// With `ascii`, every non-ASCII character is written as \uXXXX (surrogate pairs
// beyond the BMP), which is the form written into the web page.
std::string dump_json(const Json& value, bool ascii = false);
// Pretty form with the given indent, same replacement rule.
std::string dump_json_pretty(const Json& value, int indent = 2);

// The first JSON value (object or array) found in free text, as model answers
// carry it: skips leading prose and code fences, takes the first '{' or '['
// that starts a complete, valid value. nullopt when there is none.
std::optional<Json> first_json_value(std::string_view text);

// Field readers for records read from the front end, the cloud and models.
// Each answers the value, nullopt when the field is absent or null, or a
// failure naming why ("expected a count", "expected a string", ...). Unknown
// fields are the caller's business.
namespace field {
[[nodiscard]] Result<std::optional<std::uint64_t>> count(const Json& object, std::string_view key);
[[nodiscard]] Result<std::optional<std::int64_t>> integer(const Json& object, std::string_view key);
[[nodiscard]] Result<std::optional<double>> number(const Json& object, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> string(const Json& object, std::string_view key);
[[nodiscard]] Result<std::optional<bool>> boolean(const Json& object, std::string_view key);
}  // namespace field

// The same checks on a value already in hand.
bool is_count(const Json& v);  // non-negative integer without fraction, not a bool
std::optional<std::uint64_t> as_count(const Json& v);

}  // namespace ovel::text
