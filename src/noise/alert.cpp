// Actionable alerts among machine mail.
#include "noise/alert.h"

#include "noise/patterns.h"
#include "text/unicode.h"

namespace ovel::noise {
namespace {

bool person_intent(std::string_view intent) {
  return intent == "ask" || intent == "intro" || intent == "meeting";
}

}  // namespace

namespace detail {

// Every pattern reads the whole subject, untrimmed.
std::optional<Alert> alert_valid(const Mail& mail) {
  const std::string_view subject = mail.subject.value_or(std::string_view{});
  const std::string_view intent = mail.intent.value_or(std::string_view{});
  if (text::trim(subject).empty()) return std::nullopt;
  if (patterns::calendar_reply().search(subject)) return std::nullopt;
  if (patterns::auto_reply().search(subject)) return std::nullopt;
  // A reply or forward is a conversation about the alert, not the alert.
  if (patterns::reply_prefix().search(subject)) return std::nullopt;
  // An ask, an introduction or a meeting from a person is never an alert,
  // whatever its subject says.
  if (person_intent(intent) && !machine_sender_valid(mail.from)) return std::nullopt;

  if (patterns::payment_trouble().search(subject)) return Alert::Payment;
  if (patterns::expiry().search(subject) && !patterns::renewed().search(subject)) {
    return Alert::Expiry;
  }
  if (patterns::failed_run().search(subject)) return Alert::FailedRun;
  // "Early-bird offer: your new order ships free" sells; it reports nothing.
  const bool promotional = patterns::promotion().search(subject);
  if (!promotional && patterns::new_order().search(subject) &&
      !patterns::order_update().search(subject)) {
    return Alert::NewOrder;
  }
  if (!promotional && patterns::new_lead().search(subject)) return Alert::Lead;
  if (patterns::marketplace_host().search(host_part(mail.from)) &&
      patterns::marketplace_message().search(subject)) {
    return Alert::Lead;
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<Alert> alert(const Mail& mail) {
  const detail::Utf8Text from(mail.from);
  const detail::Utf8Text subject(mail.subject.value_or(std::string_view{}));
  return detail::alert_valid(
      Mail{.from = from.view(), .subject = subject.view(), .text = {}, .intent = mail.intent});
}

}  // namespace ovel::noise
