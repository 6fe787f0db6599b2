// Whether banners are on, and the founder's focus hours: a daily span of
// local time during which banners that are not urgent are held back. Both
// live in sync_state ("notify.enabled", "notify.focus").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::notify {

// Focus hours: the first minute of focus and the first minute after it, each
// 0..1439, never equal; an end before the start runs past midnight.
struct Focus {
  std::uint16_t start = 0;
  std::uint16_t end = 0;

  // "HH:MM-HH:MM" with spaces around either time allowed, hours 0..23 and
  // minutes 0..59 (one or more digits, an optional "+"); none otherwise or
  // when both times are the same.
  static std::optional<Focus> parse(std::string_view text);
  // Whether minute `m` of the day lies within the hours.
  bool within(std::uint16_t m) const;
  // "HH:MM-HH:MM", two digits each.
  std::string text() const;

  friend bool operator==(const Focus&, const Focus&) = default;
};

struct Prefs {
  std::optional<Focus> focus;
  bool enabled = true;
};

inline constexpr std::string_view kEnabledKey = "notify.enabled";
inline constexpr std::string_view kFocusKey = "notify.focus";
inline constexpr std::string_view kBadFocus = "focus hours must read HH:MM-HH:MM, not `{}`";

// Banners are on unless notify.enabled is exactly "0"; a focus value that
// does not parse (the empty text included) is no focus hours.
[[nodiscard]] Result<Prefs> prefs(store::Store& store);
// Refuses a focus text that does not parse (after trimming; blank or none
// clears the focus hours) before writing anything, then writes
// notify.enabled and notify.focus in that order and reads both back. A failed
// second write leaves the first in place.
[[nodiscard]] Result<Prefs> set_prefs(store::Store& store, bool enabled, const std::optional<std::string>& focus);

// The local minute of the day now (rt::clock(), its zone), seconds dropped.
std::uint16_t local_minute();

}  // namespace ovel::notify
