// The noise class of a message: whether a person wrote it for the founder or
// a machine sent it, and of which kind.
//
// classify is a fixed, ordered list of rules, mostly regular expressions over
// the subject, the sender and the message's own prose; the first rule that
// fires decides. Pure: no model, no network, no store. Safe from any number
// of threads; the patterns are compiled once, on first use. Never fails and
// never throws for any input (bytes that are not UTF-8 are read as U+FFFD).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "noise/mail.h"

namespace ovel::noise {

// The number is the class's identity in code; the index stores the text form.
enum class Class : std::uint8_t {
  Human = 0,          // written by a person; may need the founder
  Transactional = 1,  // machine mail that asks for action or warns
  Calendar = 2,       // an answer to a calendar invitation
  Notification = 3,   // machine mail that informs
  Marketing = 4,      // promotions, newsletters, list mail
};

// "human", "transactional", "calendar", "notification" or "marketing".
std::string_view as_str(Class c);

// The inverse of as_str, exact and case-sensitive; none for any other text.
std::optional<Class> parse_class(std::string_view text);

Class classify(const Mail& mail);

}  // namespace ovel::noise
