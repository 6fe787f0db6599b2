// The pattern texts of the noise rules, exactly as the rules quote them.
#include "noise/patterns.h"

#include "text/unicode.h"

namespace ovel::noise::patterns {

// A calendar answer at the start of the subject ("Accepted: Sync").
const text::Regex& calendar_reply() {
  static const text::Regex re(
      R"re((?i)^\s*(accepted|declined|tentative|cancell?ed|canceled|updated invitation|invitation|new time proposed|proposed new time)\s*:)re");
  return re;
}

// An automatic reply at the start of the subject.
const text::Regex& auto_reply() {
  static const text::Regex re(R"re((?i)^\s*(automatic reply|auto[- ]?reply|out of office)\s*:)re");
  return re;
}

// A reply or forward prefix at the start of the subject or right after a closing
// bracket ("[ext] Re: ...").
const text::Regex& thread_prefix() {
  static const text::Regex re(R"re((?i)(^\s*|\]\s*)(re|fwd?|aw|tr|rv)\s*:)re");
  return re;
}

// A reply or forward prefix at the start of the subject, in the languages whose
// mail clients write "AW:", "SV:" or "Antw:".
const text::Regex& reply_prefix() {
  static const text::Regex re(R"re((?i)^\s*(re|fwd?|aw|sv|antw)\s*:)re");
  return re;
}

// Payment trouble, expiry, quota, security, action required, failed delivery.
const text::Regex& needs_action() {
  static const text::Regex re(
      R"re((?i)(payment .{0,30}(unsuccessful|failed|declined|rejected|reversed|returned|overdue|could not|couldn'?t)|(invoice|receipt|billing|subscription|account) .{0,20}(due|overdue|failed|unpaid|past due)|past due|(is )?about to expire|expir(es|ing) (soon|today|tomorrow|in \d+)|will expire|has expired|(subscription|licen[cs]e|certificate|domain|token|secret|password|card) .{0,30}(expir|renew|revoke|suspend|declin)|(quota|limit) (exceeded|reached|used)|(security|breach|unauthori[sz]ed) (alert|incident|access|sign-?in)|action (required|needed)|response required|suspend(ed|ing)? your account|account (suspended|locked|restricted)|verify your (account|identity|domain)|delivery (has )?failed|undeliverable))re");
  return re;
}

// Promotional wording; also vetoes order and lead alerts.
const text::Regex& promotion() {
  static const text::Regex re(
      R"re((?i)(help shape|take the survey|share your feedback|we need your help|gift card|webinar|newsletter|what'?s new in|introducing |\bunsubscribe\b|special offer|special (discounts?|deals?|prices?|pricing)\b|last chance|limited time|don'?t miss|% off\b|save \d+%|save up to \d|\bup to \d+\s?% (off|discount)|\bearly ?bird\b|exclusive (offers?|deals?|discounts?)))re");
  return re;
}

// Any one character of U+1F300-U+1FAFF, U+2600-U+27BF, U+1F000-U+1F2FF or
// U+2B00-U+2BFF (pictographs, dingbats, game symbols, arrows and stars).
const text::Regex& emoji() {
  static const text::Regex re(
      "[\U0001F300-\U0001FAFF\u2600-\u27BF\U0001F000-\U0001F2FF\u2B00-\u2BFF]");
  return re;
}

// The footer of list mail, in the text.
const text::Regex& list_footer() {
  static const text::Regex re(
      R"re((?i)(unsubscribe from marketing|update your email preferences|manage your (email )?preferences|you (are|'re) receiving this (email|message) because|view (this|it) in (your )?browser))re");
  return re;
}

// Shared documents, digests, assignments, codes, receipts, money movements.
const text::Regex& notification_subject() {
  static const text::Regex re(
      R"re((?i)(invited you to (edit|view)|shared\s+.{0,60}\s+with you|(reaction|activity) (daily )?digest|activity (digest|report)|sent (you )?a message|new activity on your|\bdo not reply\b|is waiting for your approval|you'?ve been assigned|your (verification|demo|secure link|sign-?in|one-?time) code|weekly (summary|report|digest)|\d+ items? (need|require) your|receipt for|your statement|transaction alert|you spent|debited|credited|money received))re");
  return re;
}

// Bank statements, transfer alerts (often after a "|" in the bank's subject
// layout) and address confirmations.
const text::Regex& statement_subject() {
  static const text::Regex re(
      R"re((?i)(your\s+account\s+statement|\be-?statements?\b|^\s*e-?alert\b|\|\s*(transfer to|send money|bill payment|p2m payment|funds? transfer|mobile (top-?up|load))|^\s*(send money|bill payment|p2m payment|funds? transfer)\b|\b(transaction|transfer|payment) (alert|notification|receipt|confirmation|successful)\b|^\s*(please\s+)?confirm your (e-?mail|email address|subscription)))re");
  return re;
}

// Prose saying the mail was generated automatically or must not be answered.
// "n[o'’]?t" takes the typewriter apostrophe and U+2019, which most mail
// clients put in "don’t".
const text::Regex& no_reply_text() {
  static const text::Regex re(
      R"re((?i)\b(auto(matic(ally)?)?[\s-]?generated\s+(e-?mail|message|notification)|(please|kindly)\s+do\s*n[o')re"
      "\u2019"
      R"re(]?t\s+(reply|respond)\s*([.!,]|$|to\s+this|directly)|(this|the)\s+(mailbox|inbox|e-?mail\s+address)\s+is\s+(not\s+monitored|unmonitored|unattended)))re");
  return re;
}

// A no-reply sender, anywhere in the address.
const text::Regex& no_reply_address() {
  static const text::Regex re(R"re((?i)(no-?reply|do-?not-?reply|donotreply))re");
  return re;
}

// A role word as a whole word of the local part.
const text::Regex& role_word() {
  static const text::Regex re(
      R"re((?i)\b(banking|notifications?|alerts?|billing|no-?reply|mailer|postmaster)\b)re");
  return re;
}

// A role name at the start of the local part, after an optional short prefix and
// separator ("eu-billing"). No (?i): capitalised local parts are usually people.
const text::Regex& role_prefix() {
  static const text::Regex re(
      R"re(^([a-z0-9]{1,6}[._-])?(notifications?|notify|alerts?|mailer-daemon|postmaster|bounce|auto|automated|system|news|newsletters?|einfo|e?statements?|ealerts?|mailer|marketing|updates?|billing|banking|invoices?|receipts?|statements?|service|team|assistant|digest|bot)\b)re");
  return re;
}

// A mailing host name as the first label of the host part ("em.acme.io").
const text::Regex& mail_host() {
  static const text::Regex re(
      R"re((?i)^(mail|email|e?mailer|updates?|notify|notifications?|news|marketing|send|smtp|reply|bounces?|e|em|members?)\.)re");
  return re;
}

// The host of a freelance marketplace (Fiverr, Upwork) or any subdomain of it;
// "notfiverr.com" is not one.
const text::Regex& marketplace_host() {
  static const text::Regex re(R"re((?i)(^|\.)(fiverr\.com|upwork\.com)$)re");
  return re;
}

// A role mailbox as the whole base of a "+tagged" local part; applied to
// ASCII-lower-cased text, so it has no flag.
const text::Regex& role_base() {
  static const text::Regex re(
      R"re(^(hello|hi|info|support|help|billing|bills?|invoices?|team|contact|admin|sales|accounts?|payments?|failed[._-]?payments?|notifications?|notify|alerts?|news|newsletters?|updates?|marketing|security|service|care|office|finance|ops|no[._-]?reply|do[._-]?not[._-]?reply|bounces?|mailer|system|app|api)$)re");
  return re;
}

// A machine reference in the tag of a "+tagged" local part: a reference prefix
// with a separator, four or more digits, or twelve or more hex characters.
const text::Regex& machine_tag() {
  static const text::Regex re(
      R"re(^(acct|cus|cust|usr|org|id|ref|bounce|msg|evt|inv)[_-]|[0-9]{4,}|[0-9a-f]{12,})re");
  return re;
}

const text::Regex& payment_trouble() {
  static const text::Regex re(
      R"re((?i)(payment .{0,30}(unsuccessful|failed|declined|rejected|reversed|returned|overdue|could not|couldn'?t)|(invoice|billing|subscription) .{0,20}(overdue|failed|unpaid|past due)|past due|(card|charge) .{0,20}(was |has been )?(declined|failed)|unable to (charge|process) (your )?(payment|card)|update your (payment|billing) (method|details|information)|(card|payment method) .{0,30}expir|suspend(ed|ing)? your account|account (has been |was |is )?(suspended|locked|restricted|on hold|deactivated|disabled)|(service|site|project|workspace) (has been |was )?(suspended|paused for non-?payment)))re");
  return re;
}

const text::Regex& expiry() {
  static const text::Regex re(
      R"re((?i)((domain|certificate|\bcert\b|\bssl\b|\btls\b|\bhttps\b).{0,60}(expir|renew|lapse)|expir(es|ing|ed|y|ation).{0,60}(domain|certificate|\bssl\b|\btls\b)))re");
  return re;
}

// A renewal that went through: no expiry alert.
const text::Regex& renewed() {
  static const text::Regex re(
      R"re((?i)(\brenewed\b|renewal (was )?(successful|succeeded|confirmation|confirmed|receipt|complete)|has been extended))re");
  return re;
}

// Its last branch takes a failure word and a colon at the start of the subject,
// after one optional bracketed tag ("[acme-web] Failed: ...").
const text::Regex& failed_run() {
  static const text::Regex re(
      R"re((?i)(\b(run|runs|build|builds|deploy|deploys|deployment|pipeline|workflow|job|checks?|tests?|ci)\b.{0,60}\b(failed|failing|errored|broken)\b|\bfailed (production |preview |staging )?(deploy|deployment|build|run|pipeline|job|workflow)\b|\b(build|deploy|deployment|pipeline) (error|failure)\b|^\s*(\[[^\]]*\]\s*)?(failed|broken|errored)\s*:))re");
  return re;
}

const text::Regex& new_order() {
  static const text::Regex re(
      R"re((?i)(\bnew order\b|\border #?\s?[\w-]*\d[\w-]* (was |has been )?(placed|received)\b|you('ve| have)? (got|received|made) (a |your first )?(new )?(order|sale)\b|\bnew sale\b|\bnew (pre-?order|subscription order)\b))re");
  return re;
}

// Confirmations, shipping and delivery notices: no new order.
const text::Regex& order_update() {
  static const text::Regex re(
      R"re((?i)(\byour (new |recent )?order\b|thank(s| you) for (your )?(order|purchase)|order (confirmation|confirmed|shipped|dispatched|delivered|update)|has (been )?(shipped|dispatched|delivered)|out for delivery|on (its|the) way))re");
  return re;
}

const text::Regex& new_lead() {
  static const text::Regex re(
      R"re((?i)(\bnew (lead|inquiry|enquiry|prospect|brief|quote request|booking request|project request)\b|(received|have|got) a (new )?(lead|inquiry|enquiry|brief|quote request)\b|new (contact )?form (submission|entry)|new submission (from|for|on)\b|contact (form|us) (submission|message|inquiry|enquiry)|new (message|response) (from|via) (your|the) (website|site|contact form)|request for (a )?(quote|proposal)\b|buyer request))re");
  return re;
}

// A marketplace's notice of a message, a custom offer or order request, or an
// invitation.
const text::Regex& marketplace_message() {
  static const text::Regex re(
      R"re((?i)(new message|sent you a (new )?message|message from|you have (a )?new message|custom (offer|order) request|invit(ed|ation) (you )?to (interview|submit)|job invit))re");
  return re;
}

}  // namespace ovel::noise::patterns

namespace ovel::noise::detail {

Utf8Text::Utf8Text(std::string_view s) : view_(s) {
  if (!text::is_valid_utf8(s)) {
    owned_ = text::to_valid_utf8(s);
    view_ = owned_;
  }
}

}  // namespace ovel::noise::detail
