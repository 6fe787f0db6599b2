// How the rule builders read a pattern match into an intent's fields: the
// person phrase (group "who"), the time phrase ("when"), a mail class word
// ("class") and a day count ("n"). Each reader either gives the field or
// the refusal the question then ends with, unless a later rule takes it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "intent/intent.h"
#include "text/regex.h"

namespace ovel::intent {

// The person phrase of group "who". PersonSlot when the group did not take
// part, is empty after trimming, or (for a name) has a word shorter than two
// bytes or one of the stop words ("the boss", "my manager", "x"). A trailing
// "'s" is dropped first: "sam's" is Name "sam". An "@" after the first
// character makes an Address; "@northwind.test" stays a Name.
[[nodiscard]] std::expected<Who, Refusal> who(const text::Match& m);

// The mail domain a person phrase stands for, or nothing: leading "@"s
// removed, no space and no other "@" left, and a last dot-separated piece of
// two or more ASCII letters ("northwind.test" from "@northwind.test"). A full
// address, with a local part before its "@", is never a domain.
std::optional<std::string> as_domain(const Who& who);

// The window a question must have: group "when" (the empty phrase when it did
// not take part) read against `today`; DateUnknown when it cannot be read.
[[nodiscard]] std::expected<DayRange, Refusal> when_req(const text::Match& m, Date today);

// The window a question may have: no window when group "when" did not take
// part or is blank; DateUnknown when a phrase is there but cannot be read
// (never silently no window).
[[nodiscard]] std::expected<std::optional<DayRange>, Refusal> when_opt(const text::Match& m, Date today);

// The class label of a whole word or phrase ("newsletters" -> "marketing",
// "from real people" -> "human"), or nothing ("spam").
std::optional<std::string_view> class_of(std::string_view word);

// A day count: a few number words ("a", "couple of", "a week", ...), else
// decimal digits with an optional leading "+" that fit 32 unsigned bits, 0
// included. Nothing for "six", "ten", a lone sign, any other character or an
// overflow.
std::optional<std::uint32_t> days_of(std::string_view word);

}  // namespace ovel::intent
