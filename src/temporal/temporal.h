// Time windows over stored stamps (RFC 3339 text), in UTC only: the local
// zone plays no part, and a stamp's offset only serves to find its instant.
//
// A readable stamp, after trimming Unicode white space: a calendar date, "T"
// or "t" or a space, hh:mm:ss (a leap second ":60" included, read as the
// first instant of the next second) with an optional fraction of one or more
// digits (digits past the ninth are dropped), and "Z", "z" or an offset
// +hh:mm / -hh:mm / −hh:mm (U+2212 MINUS SIGN). Anything else is unreadable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "text/time.h"

namespace ovel::temporal {

using text::Instant;

struct Recency {
  enum class Kind { Older, Undated, Within };
  Kind kind = Kind::Undated;
  // For Older: the age in whole hours (never negative).
  std::int64_t hours = 0;

  static Recency older(std::int64_t h) { return {Kind::Older, h}; }
  static Recency undated() { return {Kind::Undated, 0}; }
  static Recency within() { return {Kind::Within, 0}; }
  friend bool operator==(const Recency&, const Recency&) = default;
};

// Whether `stamp` lies within `window` before `now`: a stamp in the future
// has age zero, an age equal to the window is within (both exact to the
// nanosecond). No stamp, or an unreadable one, is Undated.
Recency within(std::optional<std::string_view> stamp, Instant now, std::chrono::nanoseconds window);

// The instant a stamp names, or nullopt when it is not readable.
std::optional<Instant> instant(std::string_view stamp);

}  // namespace ovel::temporal
