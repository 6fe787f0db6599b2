// Filing kinds, choices and the classification of one ask (see kinds.h).
#include "filing/kinds.h"

#include "noise/machine.h"
#include "obligations/debtor.h"
#include "obligations/security.h"
#include "text/unicode.h"

namespace ovel::filing {
namespace {

// Indexed by the numeric value of Kind, so the order here must follow the enum's. The same words
// are the keys of the stored JSON: after a word is changed, an entry stored under the old one no
// longer parses and is skipped on reading.
constexpr std::array<std::string_view, 7> kKindWords = {"correspondent", "new_person", "money_or_expiry",
                                                        "machine_stake", "security",   "no_stake",
                                                        "theirs"};
constexpr std::array<std::string_view, 3> kChoiceWords = {"add", "suggest", "hide"};
// One default per kind, again in enum order: correspondent and money_or_expiry add, security and
// no_stake hide, the other three suggest. The entry for theirs must not be add, since offered()
// refuses that pair.
constexpr std::array<Choice, 7> kDefaults = {Choice::add,     Choice::suggest, Choice::add,    Choice::suggest,
                                             Choice::hide,    Choice::hide,    Choice::suggest};

}  // namespace

std::string_view word(Kind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }
std::string_view word(Choice choice) { return kChoiceWords[static_cast<std::size_t>(choice)]; }

std::optional<Kind> parse_kind(std::string_view w) {
  // Compares against word() itself, so parsing stays the exact inverse of writing.
  for (Kind k : kKinds)
    if (word(k) == w) return k;
  return std::nullopt;
}

std::optional<Choice> parse_choice(std::string_view w) {
  // The index becomes the enum value, which holds only while kChoiceWords is in the order add = 0,
  // suggest = 1, hide = 2.
  for (std::size_t i = 0; i < kChoiceWords.size(); ++i)
    if (kChoiceWords[i] == w) return static_cast<Choice>(i);
  return std::nullopt;
}

void to_json(text::Json& j, Kind kind) { j = word(kind); }
void to_json(text::Json& j, Choice choice) { j = word(choice); }

Choice default_choice(Kind kind) { return kDefaults[static_cast<std::size_t>(kind)]; }

bool offered(Kind kind, Choice choice) { return !(kind == Kind::theirs && choice == Choice::add); }

std::vector<Choice> offers(Kind kind) {
  std::vector<Choice> out;
  for (Choice c : {Choice::add, Choice::suggest, Choice::hide})
    if (offered(kind, c)) out.push_back(c);
  return out;
}

Choices Choices::read(std::optional<std::string_view> stored) {
  Choices out;
  if (!stored) return out;
  const Result<text::Json> parsed = text::parse_json(*stored);
  if (!parsed || !parsed->is_object()) return out;
  // A pass of its own, so that one value of the wrong type voids the whole object:
  // {"security":"add","theirs":3} gives no choices at all. It must also come before the loop
  // below, where get_ref would throw on a value that is not a string.
  for (const auto& [key, value] : parsed->items())
    if (!value.is_string()) return out;
  for (const auto& [key, value] : parsed->items()) {
    const std::optional<Kind> kind = parse_kind(key);
    const std::optional<Choice> choice = parse_choice(value.get_ref<const std::string&>());
    // An unknown word costs only its own entry: {"security":"add","other":"hide"} still yields
    // security → add.
    if (kind && choice && offered(*kind, *choice)) out.map_[*kind] = *choice;
  }
  return out;
}

Choice Choices::get(Kind kind) const { return explicit_choice(kind).value_or(default_choice(kind)); }

std::optional<Choice> Choices::explicit_choice(Kind kind) const {
  const auto it = map_.find(kind);
  if (it == map_.end()) return std::nullopt;
  return it->second;
}

void Choices::set(Kind kind, Choice choice) {
  if (offered(kind, choice)) map_[kind] = choice;
}

bool Choices::hides_any() const {
  // Asks for the effective choice, so defaults count: with nothing picked this is true, because
  // security and no_stake default to hide. It turns false only when both are explicitly set to
  // something else and no other kind is set to hide.
  for (Kind k : kKinds)
    if (get(k) == Choice::hide) return true;
  return false;
}

std::string Choices::to_json() const {
  try {
    // Keys in byte order of the word, not in kind order.
    std::map<std::string_view, std::string_view> sorted;
    // The map iterates by enum value, so sorting by word is a separate step: machine_stake (3) is
    // written before new_person (1). The views point into the constant word tables and stay valid
    // throughout.
    for (const auto& [kind, choice] : map_) sorted.emplace(word(kind), word(choice));
    text::Json j = text::Json::object();
    for (const auto& [k, v] : sorted) j[std::string(k)] = v;
    return text::dump_json(j);
  } catch (...) {
    return "{}";
  }
}

void to_json(text::Json& j, const KindRow& row) {
  j = text::Json::object();
  j["kind"] = row.kind;
  j["choice"] = row.choice;
  j["defaultChoice"] = row.default_choice;
  text::Json offers = text::Json::array();
  for (Choice c : row.offers) offers.push_back(c);
  j["offers"] = std::move(offers);
  j["open"] = row.open;
  j["added"] = row.added;
}

void to_json(text::Json& j, const KindsView& view) {
  j = text::Json::object();
  text::Json rows = text::Json::array();
  for (const KindRow& r : view.kinds) rows.push_back(r);
  j["kinds"] = std::move(rows);
  j["unplaced"] = view.unplaced;
}

const text::Regex& money_or_expiry_pattern() {
  // Built once, on the first call, and shared afterwards. The word boundaries make "plan" match as
  // a whole word but not inside "planning", while "reactivat" accepts any ending.
  static const text::Regex re(
      R"re((?i)\b(payments?|card|billing|invoice|charge[sd]?|subscription|unpaid|overdue|past due|balance|declin(e|ed)|refund|renew(al|ed|s)?|reactivat\w*|expir(e|es|ed|ing|y|ation)|lapse[sd]?|suspend(ed)?|domain|registration|plan)\b)re");
  return re;
}

const text::Regex& role_mailbox_pattern() {
  // Anchored at both ends: up to three letters with an optional separator, a role word, then an
  // optional tail that begins with a dot, underscore or hyphen. So "jo.help" and "billing-eu"
  // match, but "john.help" (four letters) and "supporter" do not.
  static const text::Regex re(
      R"re(^([a-z]{0,3}[._-]?)?(support|info|help|helpdesk|contact|hello|hi|security|feedback|billing|accounts?|admin|team|service|services|care|customercare|clientrelations|eservices|renewals?|registrar|sales|orders?|members?|mattermost|community|success|onboarding|workspacesupport)([._-].*)?$)re");
  return re;
}

bool money_or_expiry(std::string_view text) { return money_or_expiry_pattern().search(text); }

bool role_mailbox(std::string_view address) {
  // Without an "@" or a "+", find gives npos and substr keeps the whole text, so a bare local part
  // works too. "support+eu" is tested as "support".
  std::string_view local = address.substr(0, address.find('@'));
  local = local.substr(0, local.find('+'));
  return role_mailbox_pattern().search(local);
}

std::optional<Kind> kind_of(const Ask& ask, const noise::Owner& owner) {
  // Decided before direction and sender are looked at, so an ask in outbound mail can be theirs
  // too.
  if (ask.ball_in_court == "them") return Kind::theirs;
  if (ask.ball_in_court != "me") return std::nullopt;
  if (!ask.direction || (*ask.direction != "inbound" && *ask.direction != "in")) return std::nullopt;
  if (owner.is_me(ask.from_email) || obligations::from_ovels_own_report(ask.from_email)) return std::nullopt;
  if (obligations::owed_by_a_machine(ask.owed_by, owner)) return Kind::no_stake;
  const std::string key = text::to_lower_ascii(text::trim(ask.from_email));
  // An absent noise class compares unequal to "human", so such an ask goes to the machine rules
  // even when the correspondent flag is set. A human-class message from a role mailbox the founder
  // has not written to falls through to them as well.
  if (ask.noise_class == "human" && !noise::machine_sender(key)) {
    if (ask.correspondent) return Kind::correspondent;
    if (!role_mailbox(key)) return Kind::new_person;
  }
  // Machine or role mail from here on. The security rule is the first of the
  // notification rules, so a text it matches is a security notification.
  if (obligations::is_security_notice(ask.subject) || obligations::is_security_notice(ask.evidence_quote))
    return Kind::security;
  // Tested before money, so an ask that meets both rules becomes no_stake (hidden by default) and
  // not money_or_expiry (added by default).
  if (obligations::machine_ask_without_stake(ask.evidence_quote, ask.subject)) return Kind::no_stake;
  if (money_or_expiry(ask.evidence_quote) || money_or_expiry(ask.subject)) return Kind::money_or_expiry;
  return Kind::machine_stake;
}

}  // namespace ovel::filing
