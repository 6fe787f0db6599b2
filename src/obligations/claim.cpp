// The addressing of a claim's evidence message (see claim.h).
#include "obligations/claim.h"

#include <algorithm>
#include <array>

namespace ovel::obligations {
namespace {

// Indexed by the numeric code of Addressed::Value, so the words must keep the enum's order; a code
// with no word here makes name() throw from at().
constexpr std::array<std::string_view, 4> kAddressedNames = {"directly", "copied", "no", "unknown"};

bool names_the_founder(std::span<const std::string> addresses, const noise::Owner& owner) {
  return std::ranges::any_of(addresses, [&](const std::string& a) { return owner.is_me(a); });
}

}  // namespace

Addressed Addressed::of(std::span<const std::string> to, std::span<const std::string> cc, const noise::Owner& owner) {
  if (to.empty() && cc.empty()) return unknown;
  // To is tested first, so a founder listed in both To and Cc counts as directly.
  if (names_the_founder(to, owner)) return directly;
  if (names_the_founder(cc, owner)) return copied;
  return no;
}

std::string_view Addressed::name() const { return kAddressedNames.at(value_); }

}  // namespace ovel::obligations
