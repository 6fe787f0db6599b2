// How handlers read a call's arguments: leniently. Arguments that are not a
// JSON object count as all absent; a member of the wrong JSON type counts as
// absent; text defaults to empty and flags to false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/json.h"

namespace ovel::tools::args {

// The member when it is a JSON string; otherwise the empty text.
std::string text(const text::Json& arguments, std::string_view key);
// The member when it is a JSON boolean; otherwise false.
bool flag(const text::Json& arguments, std::string_view key);
// The member when it is a JSON integer of zero or more, clamped to 1..100;
// `fallback` for anything else (absent, negative, fractional, digits in a
// string).
std::int64_t limit(const text::Json& arguments, std::string_view key, std::int64_t fallback);
// As limit, clamped to 1..`max`.
std::int64_t count(const text::Json& arguments, std::string_view key, std::int64_t fallback, std::int64_t max);

}  // namespace ovel::tools::args
