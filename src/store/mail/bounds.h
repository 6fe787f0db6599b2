// The bounds the sender and per-sender reads take: a time window over
// received_at, a row limit, and text matched literally inside a LIKE
// pattern.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ovel::store {

// from <= received_at < to, compared as text with the stored RFC 3339 UTC
// stamps. An empty side is open.
struct Window {
  std::string from;
  std::string to;
};

// The window's sides as the queries bind them: the empty text when there is
// no window, which opens that side.
inline std::string_view window_from(const std::optional<Window>& w) { return w ? std::string_view(w->from) : ""; }
inline std::string_view window_to(const std::optional<Window>& w) { return w ? std::string_view(w->to) : ""; }

// An unsigned limit as SQLite's LIMIT takes it, saturating at INT64_MAX
// rather than failing to bind.
inline std::int64_t sql_limit(std::uint64_t limit) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(limit > kMax ? kMax : limit);
}

// `text` with every '\', '%' and '_' preceded by '\', for a LIKE pattern
// written with ESCAPE '\': each character then matches only itself.
inline std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace ovel::store
