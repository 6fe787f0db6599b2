// The grade of a due instant and the JSON words of the due enumerations
// (due_trust.h).
#include "obligations/due_trust.h"

#include <array>
#include <chrono>

#include "text/time.h"

namespace ovel::obligations {
namespace {

// Indexed by the numeric value of DueTrust, so the order must follow its enum: TooOld is 3 and
// reads "too_old".
constexpr std::array<std::string_view, 4> kTrustWords = {"none", "ahead", "passed", "too_old"};

constexpr std::chrono::seconds kTooOld = std::chrono::days{121};

}  // namespace

DueTrust DueTrust::of(std::optional<std::string_view> due, std::string_view reference) {
  const auto ref = text::parse_rfc3339(reference);
  if (!due || !ref) return None;
  const auto at = text::parse_rfc3339(*due);
  if (!at) return None;
  if (*at >= *ref) return Ahead;
  // The earlier return leaves a positive distance here, and the cast cuts it towards zero: 120
  // days 23:59:59.9 back becomes one second short of the limit and grades as Passed.
  const auto back = std::chrono::duration_cast<std::chrono::seconds>(*ref - *at);
  return back >= kTooOld ? TooOld : Passed;
}

std::string_view as_str(DueTrust trust) { return kTrustWords.at(trust.value()); }

void to_json(text::Json& j, DueSource source) { j = as_str(source); }

void to_json(text::Json& j, DueTrust trust) { j = as_str(trust); }

}  // namespace ovel::obligations
