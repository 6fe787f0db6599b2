// The security rule: the first of the notification alert rules, the one that
// tells a security notice (a suspicious sign-in, a breach, a changed
// password) from every other machine mail.
//
// Compiled here once, so that the obligation rules and the notification
// rules read one cell: the notification table takes `security_rule()` as its
// first row, and a text whose first matching alert rule is this one is a
// security notice.
#pragma once

#include <string_view>

#include "text/regex.h"

namespace ovel::obligations {

// The compiled security rule, case-insensitive. Safe from any thread.
const text::Regex& security_rule();

// True when the security rule matches anywhere in `text`.
bool is_security_notice(std::string_view text);

}  // namespace ovel::obligations
