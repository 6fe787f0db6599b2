// One-time codes and passwords written out in mail.
//
// A verification code, PIN or password copied into an obligation's quote or
// action would sit in the ledger, in the brief and on the task list long
// after it was used; screening withholds such claims, ageing retires them
// and the scrub pass rewrites stored texts with the safe form made here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovel::obligations {

// The marker that stands in for a code or a password value.
inline constexpr std::string_view kCodeRemoved = "[code removed]";

// The text with every one-time code (a 4 to 10 digit run with a code word
// such as "code", "PIN" or "2FA" near it, and that is not a price, an order
// number, a year, a time or part of a longer token) and every password value
// ("password: hunter2") replaced by the marker; nothing when the text holds
// none. Nothing means no code: callers never get a copy of a clean text. A
// marker is never redacted again, so a second pass over the result gives
// nothing. Text that is not valid UTF-8 is read with each invalid sequence
// as U+FFFD, and a returned text is then the repaired form.
std::optional<std::string> redact_one_time_codes(std::string_view text);

// The digit-code step alone: the text with each digit code replaced, or
// nothing when it holds none. `text` must be valid UTF-8.
std::optional<std::string> redact_digit_codes(std::string_view text);

}  // namespace ovel::obligations
