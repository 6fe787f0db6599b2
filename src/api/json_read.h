// Lenient lookups into vendor replies and events: a member that is missing
// or of another kind reads as absent, never as a failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "text/json.h"

namespace ovel::api::detail {

// The member at `key` of an object, or nullptr.
inline const text::Json* member(const text::Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// The value down a path of object keys, or nullptr.
inline const text::Json* at(const text::Json& j, std::initializer_list<std::string_view> path) {
  const text::Json* v = &j;
  for (std::string_view key : path) {
    v = member(*v, key);
    if (!v) return nullptr;
  }
  return v;
}

inline std::optional<std::string> string_of(const text::Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

inline bool is_string(const text::Json* v, std::string_view value) {
  return v && v->is_string() && v->get_ref<const std::string&>() == value;
}

inline std::optional<std::uint64_t> count_of(const text::Json* v) { return v ? text::as_count(*v) : std::nullopt; }

}  // namespace ovel::api::detail
