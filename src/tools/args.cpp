// The lenient argument readers.
#include "tools/args.h"

#include <algorithm>

namespace ovel::tools::args {

namespace {

// Reads single members out of a call's arguments without ever reporting an error. Each reader goes
// through member, which yields null for a missing key or for arguments that are not an object, and
// then tests the JSON type before taking the value.
const text::Json* member(const text::Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(std::string(key));
  return it == arguments.end() ? nullptr : &*it;
}

}  // namespace

std::string text(const text::Json& arguments, std::string_view key) {
  const text::Json* m = member(arguments, key);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

bool flag(const text::Json& arguments, std::string_view key) {
  const text::Json* m = member(arguments, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

std::int64_t limit(const text::Json& arguments, std::string_view key, std::int64_t fallback) {
  return count(arguments, key, fallback, 100);
}

// The fallback is returned as it is, not clamped. With max 60, 0 gives 1, 75 gives 60 and -3 gives
// the fallback.
std::int64_t count(const text::Json& arguments, std::string_view key, std::int64_t fallback, std::int64_t max) {
  const text::Json* m = member(arguments, key);
  if (m == nullptr) return fallback;
  // Unsigned values are compared before the cast, so one too large for int64 becomes max instead
  // of turning negative.
  if (m->is_number_unsigned()) {
    const auto v = m->get<std::uint64_t>();
    return v == 0 ? 1 : v > static_cast<std::uint64_t>(max) ? max : static_cast<std::int64_t>(v);
  }
  if (m->is_number_integer()) {
    const auto v = m->get<std::int64_t>();
    return v < 0 ? fallback : std::clamp<std::int64_t>(v, 1, max);
  }
  return fallback;
}

}  // namespace ovel::tools::args
