// Machine senders and mail that says nobody reads replies.
#include "noise/machine.h"

#include "noise/mail.h"
#include "noise/patterns.h"
#include "summarise/prose.h"
#include "text/unicode.h"

namespace ovel::noise {
namespace {

bool plus_tagged_role_valid(std::string_view local) {
  const std::string lower = text::to_lower_ascii(local);
  const std::size_t plus = lower.find('+');
  if (plus == std::string::npos) return false;
  const std::string_view whole = lower;
  if (patterns::role_base().search(whole.substr(0, plus))) return true;
  return patterns::machine_tag().search(whole.substr(plus + 1));
}

bool has_separator(std::string_view local) {
  return local.find_first_of("-._") != std::string_view::npos;
}

}  // namespace

namespace detail {

// `address` is valid UTF-8 here.
bool machine_sender_valid(std::string_view address) {
  const std::string_view local = local_part(address);
  const std::string_view host = host_part(address);
  if (plus_tagged_role_valid(local)) return true;
  if (patterns::no_reply_address().search(address)) return true;
  if (patterns::role_prefix().search(local)) return true;
  if (patterns::mail_host().search(host)) return true;
  if (has_separator(local) && patterns::role_word().search(local)) return true;
  return patterns::marketplace_host().search(host);
}

// `text` is valid UTF-8 here. Only the sender's own lines count: a quoted
// "please do not reply" belongs to the mail being answered.
bool prose_says_no_reply(std::string_view text) {
  return patterns::no_reply_text().search(summarise::prose(text, false));
}

}  // namespace detail

bool plus_tagged_role(std::string_view local_part) {
  const detail::Utf8Text local(local_part);
  return plus_tagged_role_valid(local.view());
}

bool machine_sender(std::string_view address) {
  const detail::Utf8Text valid(address);
  return detail::machine_sender_valid(valid.view());
}

bool declares_no_reply(std::string_view from, std::optional<std::string_view> text) {
  const detail::Utf8Text sender(from);
  if (patterns::no_reply_address().search(sender.view())) return true;
  if (!text) return false;
  const detail::Utf8Text body(*text);
  return detail::prose_says_no_reply(body.view());
}

}  // namespace ovel::noise
