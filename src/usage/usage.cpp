// The daily caps (usage.h): the check, the booking and the day's count.
#include "usage/usage.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "providers/routing.h"
#include "rt/clock.h"
#include "store/assistant/usage.h"
#include "text/time.h"

namespace ovel::usage {
namespace {

// Checks a paid call against the provider's daily cap and adds what it spent to that day's row.
// The check and the booking both build their key from today() and provider_name(), so a booking
// counts in the next check, and a new local date starts a new count without any reset step.
// check_in() reads through the store it is handed while record() writes through providers::STORE,
// so the two agree only when the caller passes that same store.
constexpr std::string_view kCapReached =
    "The daily cap for {} is reached: {} of {} tokens used today. It resets at midnight, or raise it in "
    "Integrations \u203a AI.";

std::string_view display_name(providers::Provider p) {
  return p == providers::Provider::claude ? "Claude" : "OpenAI";
}

// The table's counts are signed; a count past its range is kept at the top.
std::int64_t stored(std::uint64_t n) {
  // The bound is applied before the cast: a count of 2^63 or more would otherwise turn negative.
  return static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

Status check_in(store::Store* store, providers::Provider provider) {
  const auto cap = providers::cap_in(store, provider);
  if (!store || !cap) return {};
  const std::uint64_t used = used_today_in(store, provider);
  // With a cap of 1000, 999 used tokens let the call through and 1000 refuse it. A cap of 0 would
  // refuse even the first call, since 0 < 0 is false.
  if (used < *cap) return {};
  return fail(fmt::format(kCapReached, display_name(provider), group(used), group(*cap)));
}

void record(providers::Provider provider, providers::Flavour flavour, std::uint64_t input_tokens,
            std::uint64_t output_tokens) {
  store::Store* store = providers::STORE.get();
  if (!store) return;
  (void)store::usage_add(*store, today(), providers::provider_name(provider), providers::flavour_name(flavour),
                         stored(input_tokens), stored(output_tokens));
}

std::uint64_t used_today_in(store::Store* store, providers::Provider provider) {
  if (!store) return 0;
  auto total = store::usage_total(*store, today(), providers::provider_name(provider));
  // A negative total must not reach the cast: -1 would become the largest uint64_t and refuse
  // every call under a cap.
  if (!total || *total < 0) return 0;
  return static_cast<std::uint64_t>(*total);
}

std::string today() {
  const text::LocalTime t = text::to_local(rt::clock().now(), rt::clock().zone());
  return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
}

std::string group(std::uint64_t n) {
  const std::string digits = fmt::format("{}", n);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits still to write, this one included, are a multiple of three:
    // 1234567 gets one at i = 1 and i = 4, giving 1,234,567. Without i > 0, 123 would become
    // ",123".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace ovel::usage
