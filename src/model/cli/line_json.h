// Typed reading of the tools' JSON output lines: every field a reader names
// must have its type, or the whole line is unreadable and skipped. A field
// the reader allows to be absent may also be null; a null elsewhere is a
// wrong type. Internal to the two line parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.h"

namespace ovel::cli {

// The line as a JSON object; none for anything else (blank, not JSON, an
// array, a field given twice).
inline std::optional<text::Json> parse_object(std::string_view raw) {
  auto parsed = text::parse_json(raw);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// Collects reads from one line; `bad` turns true at the first wrong type.
struct LineReader {
  bool bad = false;

  // nullptr when absent (or null and `nullable`); marks bad when present
  // with another type than object.
  const text::Json* object(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (v && !v->is_object()) return mark();
    return v;
  }
  const text::Json* array(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (v && !v->is_array()) return mark();
    return v;
  }
  std::optional<std::string> string(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (!v) return std::nullopt;
    if (!v->is_string()) return mark(), std::nullopt;
    return v->get<std::string>();
  }
  // A string that may be absent (then empty) but not null.
  std::string text_or_empty(const text::Json& o, std::string_view key) { return string(o, key, false).value_or(""); }
  std::optional<bool> boolean(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (!v) return std::nullopt;
    if (!v->is_boolean()) return mark(), std::nullopt;
    return v->get<bool>();
  }
  std::optional<std::uint64_t> count(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (!v) return std::nullopt;
    auto n = text::as_count(*v);
    if (!n) mark();
    return n;
  }
  std::optional<std::int64_t> integer(const text::Json& o, std::string_view key, bool nullable) {
    const text::Json* v = find(o, key, nullable);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX)) {
      return v->get<std::int64_t>();
    }
    return mark(), std::nullopt;
  }

 private:
  const text::Json* find(const text::Json& o, std::string_view key, bool nullable) {
    auto it = o.find(key);
    if (it == o.end()) return nullptr;
    if (it->is_null()) return nullable ? nullptr : mark();
    return &*it;
  }
  const text::Json* mark() {
    bad = true;
    return nullptr;
  }
};

}  // namespace ovel::cli
