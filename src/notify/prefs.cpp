// Notification preferences and focus hours.
#include "notify/prefs.h"

#include <charconv>

#include <fmt/format.h>

#include "rt/clock.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::notify {
namespace {

// Turns the two stored texts into a Prefs value and back. A focus text is cut at its dash by
// Focus::parse, each half at its colon by minute_of, and the digits are read by number; text that
// does not fit yields an empty optional at each step, while store errors travel separately as a
// failed Result. Writing goes the other way through Focus::text, and set_prefs ends by calling
// prefs, so its answer is what was stored.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

// One or more decimal digits after an optional "+", at most 16 bits.
std::optional<std::uint16_t> number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint16_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // "65536" passes the digit check but does not fit 16 bits, so from_chars reports it here.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint16_t> minute_of(std::string_view s) {
  s = trim(s);
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto h = number(s.substr(0, colon));
  const auto m = number(s.substr(colon + 1));
  // Checked before the sum, so the largest result is 23 * 60 + 59 = 1439.
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return static_cast<std::uint16_t>(*h * 60 + *m);
}

}  // namespace

std::optional<Focus> Focus::parse(std::string_view text) {
  text = trim(text);
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Each half is trimmed by minute_of: "9:00 - 17:30" gives 540 and 1050.
  const auto start = minute_of(text.substr(0, dash));
  const auto end = minute_of(text.substr(dash + 1));
  // Equal times would take the wrapping branch of `within`, which then holds for every minute.
  if (!start || !end || *start == *end) return std::nullopt;
  return Focus{*start, *end};
}

bool Focus::within(std::uint16_t m) const {
  if (start < end) return start <= m && m < end;
  // 22:00-07:00 is 1320 and 420: 23:30 (1410) passes the first test, 06:59 (419) the second, 07:00
  // (420) neither.
  return m >= start || m < end;
}

std::string Focus::text() const {
  return fmt::format("{:02}:{:02}-{:02}:{:02}", start / 60, start % 60, end / 60, end % 60);
}

Result<Prefs> prefs(store::Store& store) {
  auto enabled = store::sync_get(store, kEnabledKey);
  if (!enabled) return fail(enabled.error());
  auto focus = store::sync_get(store, kFocusKey);
  if (!focus) return fail(focus.error());
  Prefs p;
  // An unset key is an empty optional, which differs from "0", so banners start on.
  p.enabled = *enabled != "0";
  if (*focus) p.focus = Focus::parse(**focus);
  return p;
}

Result<Prefs> set_prefs(store::Store& store, bool enabled, const std::optional<std::string>& focus) {
  std::optional<Focus> hours;
  if (focus) {
    const std::string_view trimmed = trim(*focus);
    if (!trimmed.empty()) {
      hours = Focus::parse(trimmed);
      if (!hours) return fail(fmt::format(fmt::runtime(kBadFocus), trimmed));
    }
  }
  if (auto st = store::sync_set(store, kEnabledKey, enabled ? "1" : "0"); !st) return fail(st.error());
  // Cleared hours are stored as empty text, which has no dash and so reads back as none.
  if (auto st = store::sync_set(store, kFocusKey, hours ? hours->text() : std::string()); !st) return fail(st.error());
  return prefs(store);
}

std::uint16_t local_minute() {
  const text::LocalTime local = text::to_local(rt::clock().now(), rt::clock().zone());
  return static_cast<std::uint16_t>(local.hour * 60 + local.minute);
}

}  // namespace ovel::notify
