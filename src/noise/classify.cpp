// The noise classifier: an ordered list of rules, the first that fires decides.
//
// The order carries meaning. Calendar answers and automatic replies come
// first, so that "Automatic reply: payment failed" is an auto-reply and not a
// payment alert. Alerts and needs-action mail come before the marketing and
// notification rules, so that machine mail which needs the founder is never
// filed away as noise. The sender rules come last, and an intent of "ask",
// "intro" or "meeting" shields only from the weakest two of them.
#include "noise/classify.h"

#include "noise/patterns.h"

namespace ovel::noise {
namespace {

bool has_separator(std::string_view local) {
  return local.find_first_of("._-") != std::string_view::npos;
}

}  // namespace

std::string_view as_str(Class c) {
  switch (c) {
    case Class::Human: return "human";
    case Class::Transactional: return "transactional";
    case Class::Calendar: return "calendar";
    case Class::Notification: return "notification";
    case Class::Marketing: return "marketing";
  }
  return "human";
}

std::optional<Class> parse_class(std::string_view text) {
  for (Class c : {Class::Human, Class::Transactional, Class::Calendar, Class::Notification,
                  Class::Marketing}) {
    if (as_str(c) == text) return c;
  }
  return std::nullopt;
}

Class classify(const Mail& mail) {
  const detail::Utf8Text from_text(mail.from);
  const detail::Utf8Text subject_text(mail.subject.value_or(std::string_view{}));
  const std::string_view from = from_text.view();
  const std::string_view subject = subject_text.view();
  // Intent labels are compared exactly; they are never matched by a pattern.
  const std::string_view intent = mail.intent.value_or(std::string_view{});

  if (patterns::calendar_reply().search(subject)) return Class::Calendar;
  if (patterns::auto_reply().search(subject)) return Class::Notification;
  if (detail::alert_valid(Mail{.from = from, .subject = subject, .text = {}, .intent = intent})) {
    return Class::Transactional;
  }
  if (patterns::needs_action().search(subject)) return Class::Transactional;
  if (intent == "delivery_failure" || intent == "security_alert" || intent == "service_expiry") {
    return Class::Transactional;
  }
  if (patterns::promotion().search(subject)) return Class::Marketing;
  if (patterns::emoji().search(subject)) return Class::Marketing;
  // The body is by far the longest input; it is only read when the subject
  // rules above have not decided.
  const detail::Utf8Text body_text(mail.text.value_or(std::string_view{}));
  const std::string_view body = body_text.view();
  if (patterns::list_footer().search(body)) return Class::Marketing;
  if (patterns::notification_subject().search(subject)) return Class::Notification;
  // "Re: Your account statement" is a person talking about a statement.
  if (patterns::statement_subject().search(subject) && !patterns::thread_prefix().search(subject)) {
    return Class::Notification;
  }
  if (patterns::no_reply_address().search(from)) return Class::Notification;
  if (!body.empty() && detail::prose_says_no_reply(body)) return Class::Notification;

  const std::string_view local = local_part(from);
  if (has_separator(local) && patterns::role_word().search(local)) return Class::Notification;
  if (intent == "ask" || intent == "intro" || intent == "meeting") return Class::Human;
  if (intent == "noise" || intent == "automated") return Class::Notification;
  if (patterns::role_prefix().search(local)) return Class::Notification;
  if (patterns::mail_host().search(host_part(from))) return Class::Notification;
  return Class::Human;
}

}  // namespace ovel::noise
