// The seven kinds of machine mail that cannot wait (a security alert, an
// outage, a failed payment, a failed build, something about to expire, a
// new order, a new lead), the rules that recognise each in a subject, and
// the rules that recognise a later mail saying the matter is settled.
//
// Both rule lists are compiled once, on first use, and are safe from any
// thread. The security rule is the obligation rules' own cell, so the
// filing kinds and the banners read one text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "text/regex.h"

namespace ovel::notify {

// In the order their rules are tried; the first three are urgent.
enum class Kind : std::uint8_t { security, down, payment_failed, build_failed, expiring, order, lead };

inline constexpr std::array kKinds = {Kind::security,     Kind::down,     Kind::payment_failed, Kind::build_failed,
                                      Kind::expiring,     Kind::order,    Kind::lead};

// The stored name ("security", "payment_failed", ...).
std::string_view name(Kind k);
// The banner's title ("Security alert", ...).
std::string_view title(Kind k);
// Why a banner of this kind was raised, one sentence.
std::string_view why(Kind k);
// Urgent kinds are never held in focus hours and come first in a pass.
bool urgent(Kind k);
// The kind a stored name names, by exact comparison; "more", "held",
// "quest" and every other text are none.
std::optional<Kind> parse_kind(std::string_view stored);

namespace rules {

struct Rule {
  Kind kind;
  const text::Regex* pattern;
};
// The alert rules, one per kind, in kind order.
std::span<const Rule> alerts();
// The settling rules of the five kinds that have one (not security, not lead).
std::span<const Rule> resolutions();
// The settling pattern of a kind, or none.
const text::Regex* resolution(Kind k);

}  // namespace rules

// The kind of a message: none unless its class is exactly "notification" or
// "transactional"; else the kind of the first alert rule that matches
// anywhere in the subject, or none.
std::optional<Kind> kind_of(std::optional<std::string_view> noise_class, std::string_view subject);

}  // namespace ovel::notify
