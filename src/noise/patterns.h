// The fixed patterns of the noise rules, shared by the classifier, the alert
// test and the sender tests, so that a pattern the rules name in several
// places is one compiled object. Each is compiled on first use, under the
// one-time guard of a function-local static, and only read afterwards.
//
// Internal to the noise module.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "noise/alert.h"
#include "noise/mail.h"
#include "text/regex.h"

namespace ovel::noise::patterns {

// Subject openings.
const text::Regex& calendar_reply();
const text::Regex& auto_reply();
const text::Regex& thread_prefix();
const text::Regex& reply_prefix();

// Classes.
const text::Regex& needs_action();
const text::Regex& promotion();
const text::Regex& emoji();
const text::Regex& list_footer();
const text::Regex& notification_subject();
const text::Regex& statement_subject();
const text::Regex& no_reply_text();

// Senders.
const text::Regex& no_reply_address();
const text::Regex& role_word();
const text::Regex& role_prefix();
const text::Regex& mail_host();
const text::Regex& marketplace_host();
const text::Regex& role_base();
const text::Regex& machine_tag();

// Alerts.
const text::Regex& payment_trouble();
const text::Regex& expiry();
const text::Regex& renewed();
const text::Regex& failed_run();
const text::Regex& new_order();
const text::Regex& order_update();
const text::Regex& new_lead();
const text::Regex& marketplace_message();

}  // namespace ovel::noise::patterns

namespace ovel::noise::detail {

// Text the patterns can read. The engine gives up on a subject that is not
// valid UTF-8, which would switch every rule off for a message with one stray
// byte; such text is read with each invalid sequence as U+FFFD instead, the
// way the rest of the program reads it. Valid text is not copied.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view s);
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;

  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// The rules shared between the public functions, over text that is already
// valid UTF-8 (so that the classifier converts a message once, not per rule).
bool machine_sender_valid(std::string_view address);
bool prose_says_no_reply(std::string_view text);
std::optional<Alert> alert_valid(const Mail& mail);

}  // namespace ovel::noise::detail
