// Machine mail that needs the founder: a failed payment or suspended
// account, a domain or certificate about to lapse, a failed build or deploy,
// a new order, a new lead or a message on a freelance marketplace.
//
// Reads the sender, the subject and the intent, never the text. Pure; safe
// from any number of threads; never throws.
#pragma once

#include <cstdint>
#include <optional>

#include "noise/mail.h"

namespace ovel::noise {

enum class Alert : std::uint8_t { Payment, Expiry, FailedRun, NewOrder, Lead };

// None for mail that announces nothing actionable, for a blank subject, for
// calendar answers, automatic replies, replies and forwards, and for an ask,
// introduction or meeting from a person.
std::optional<Alert> alert(const Mail& mail);

}  // namespace ovel::noise
