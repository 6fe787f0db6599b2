// Recency and instants of stored stamps, on top of the shared RFC 3339
// reader (with the leap second, the minus sign and long fractions it does
// not take).
#include "temporal/temporal.h"

#include <string>

#include "text/unicode.h"

namespace ovel::temporal {

std::optional<Instant> instant(std::string_view stamp) {
  std::string s(text::trim(stamp));
  // The fixed-width head "YYYY-MM-DDThh:mm:ss" is 19 bytes; what follows is
  // the fraction and the offset.
  if (s.size() < 20) return std::nullopt;
  // The minus sign of typeset text stands for a hyphen-minus in the offset.
  constexpr std::string_view kMinusSign = "\xE2\x88\x92";
  if (auto at = s.find(kMinusSign, 19); at != std::string::npos) s.replace(at, kMinusSign.size(), "-");
  // Beyond nanoseconds the digits carry nothing an instant can hold.
  if (s[19] == '.') {
    std::size_t end = 20;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end - 20 > 9) s.erase(29, end - 29);
  }
  bool leap = s.compare(17, 2, "60") == 0;
  if (leap) s.replace(17, 2, "59");
  auto t = text::parse_rfc3339(s);
  if (t && leap) *t += std::chrono::seconds(1);
  return t;
}

Recency within(std::optional<std::string_view> stamp, Instant now, std::chrono::nanoseconds window) {
  if (!stamp) return Recency::undated();
  auto t = instant(*stamp);
  if (!t) return Recency::undated();
  auto age = now - *t;
  if (age < std::chrono::nanoseconds::zero()) age = std::chrono::nanoseconds::zero();
  if (age <= window) return Recency::within();
  return Recency::older(std::chrono::duration_cast<std::chrono::seconds>(age).count() / 3600);
}

}  // namespace ovel::temporal
