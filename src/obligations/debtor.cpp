// Debtor, speaker and machine rules (see debtor.h).
#include "obligations/debtor.h"

#include <algorithm>
#include <array>

#include "noise/machine.h"
#include "obligations/chars.h"
#include "obligations/clauses.h"
#include "obligations/patterns.h"
#include "obligations/security.h"
#include "obligations/words.h"
#include "text/unicode.h"

#ifndef OVEL_UPDATE_MAIL_DOMAIN
// Used only when the build does not define the setting. An override must be a quoted string
// literal, because update_mail_domain() returns it as a string view.
#define OVEL_UPDATE_MAIL_DOMAIN "ovel.app"
#endif

namespace ovel::obligations {
namespace {

// Consumer mail domains: a founder at one of them names no organisation by it.
constexpr std::array<std::string_view, 10> kWebmail = {
    "icloud.com",  "me.com",         "outlook.com", "hotmail.com", "live.com",
    "gmail.com",   "googlemail.com", "yahoo.com",   "proton.me",   "protonmail.com",
};

constexpr std::u32string_view kTokenSeparators = U"<>(),;\"'[]";

// These characters stop the trimming at either end of a piece. Dots, hyphens and underscores
// inside an address survive, while a full stop that closes the sentence after it is dropped.
bool keeps_in_token(char32_t c) { return text::is_alphanumeric(c) || c == '@' || c == '+'; }

std::string_view trim_token(std::string_view piece) {
  return chars::trim_if(piece, [](char32_t c) { return !keeps_in_token(c); });
}

bool is_address_token(std::string_view piece) {
  const std::size_t at = piece.find('@');
  return at != std::string_view::npos && at > 0 && piece.find('.', at + 1) != std::string_view::npos;
}

// The address tokens as written, slices of `owed_by`.
std::vector<std::string_view> address_tokens(std::string_view owed_by) {
  // Tokens keep their letter case: owed_by_a_machine passes them on as written, and
  // debtor_addresses lower-cases them for comparison.
  std::vector<std::string_view> tokens;
  const auto in_piece = [](char32_t c) { return !text::is_white_space(c) && !kTokenSeparators.contains(c); };
  chars::for_each_run(owed_by, in_piece, [&](std::string_view piece) {
    const std::string_view token = trim_token(piece);
    if (is_address_token(token)) tokens.push_back(token);
  });
  return tokens;
}

// The founder's address with its "+tag" taken out, when the local part has a
// "+" after its first character.
bool is_me_plus_tagged(std::string_view token, const noise::Owner& owner) {
  // Expects a token that passed is_address_token, so an "@" is present and the local part is not
  // empty. For the local part "founder+ovel" the "+" is found at 7, leaving "founder" to be joined
  // to the domain again. Searching from 1 leaves a leading "+" alone.
  const std::size_t at = token.find('@');
  const std::string_view local = token.substr(0, at);
  const std::size_t plus = local.find('+', 1);
  if (plus == std::string_view::npos) return false;
  std::string base(local.substr(0, plus));
  base.append("@").append(token.substr(at + 1));
  return owner.is_me(base);
}

// A text without "@" is returned whole, so from_ovels_own_report also accepts a bare domain as the
// sender.
std::string_view domain_of(std::string_view address) {
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? address : address.substr(at + 1);
}

bool any_clause(const std::vector<std::string_view>& clauses, const text::Regex& re) {
  return std::ranges::any_of(clauses, [&](std::string_view clause) { return re.search(clause); });
}

}  // namespace

std::vector<std::string> debtor_addresses(std::string_view owed_by) {
  std::vector<std::string> out;
  for (std::string_view token : address_tokens(owed_by)) out.push_back(text::to_lower_ascii(token));
  return out;
}

std::optional<Side> owes_from(std::string_view owed_by, const noise::Owner& owner) {
  std::optional<Side> side;
  for (std::string_view token : address_tokens(owed_by)) {
    if (owner.is_me(token) || is_me_plus_tagged(token, owner)) return Side::Me;
    // The loop goes on after an outside address because a later one may be the founder's, and Me
    // outranks Them wherever it stands in the list.
    side = Side::Them;
  }
  return side;
}

bool names_no_debtor(std::string_view owed_by, const noise::Owner& owner) {
  // This tests whether there is any side at all, not which one; Side::Me has the value 0 but still
  // counts as a placed debtor.
  if (owes_from(owed_by, owner)) return false;
  if (patterns::self_word().search(owed_by)) return false;
  const std::string lowered = text::to_lower_ascii(owed_by);
  for (const std::string& address : owner.addresses()) {
    // Without an "@", domain_of would hand back the entire entry as if it were a domain.
    if (address.find('@') == std::string::npos) continue;
    const std::string domain = text::to_lower_ascii(domain_of(address));
    // An empty domain would be found in every text.
    if (domain.empty() || std::ranges::find(kWebmail, domain) != kWebmail.end()) continue;
    if (lowered.find(domain) != std::string::npos) return false;
  }
  return true;
}

bool owed_by_a_machine(std::string_view owed_by, const noise::Owner& owner) {
  // An absent side also differs from Them, so a text of names only ends here, as does one where
  // the founder shares the debt with a machine.
  if (owes_from(owed_by, owner) != Side::Them) return false;
  return std::ranges::any_of(address_tokens(owed_by), [](std::string_view t) { return noise::machine_sender(t); });
}

bool owed_by_a_stranger(std::string_view owed_by, const Participants& participants, const noise::Owner& owner) {
  if (owes_from(owed_by, owner) != Side::Them) return false;
  if (participants.empty()) return true;
  // The lower-cased form is needed to match how Participants stores addresses. One debtor address
  // found in the set is enough to make the debtor no stranger.
  return std::ranges::none_of(debtor_addresses(owed_by),
                              [&](const std::string& a) { return participants.contains(a); });
}

bool speaker_commits(std::string_view quote, std::string_view action) {
  const std::vector<std::string_view> clauses = clauses_for(quote, action);
  if (any_clause(clauses, patterns::speaker_asks())) return false;
  const std::string_view best = clauses.back();
  const std::optional<text::Match> commitment = patterns::commit().find(best);
  if (!commitment) return false;
  const WordSet wanted = words_of(action);
  const std::size_t head = shared_count(words_of(best.substr(0, commitment->begin())), wanted);
  const std::size_t tail = shared_count(words_of(best.substr(commitment->begin())), wanted);
  return tail >= 1 && tail >= head;
}

bool asks_the_reader(std::string_view quote, std::string_view action) {
  const std::vector<std::string_view> clauses = clauses_for(quote, action);
  // sentence_for cuts at "?", so a question normally reaches this pattern without its mark and has
  // to be recognised by its wording.
  if (!any_clause(clauses, patterns::question())) return false;
  return !any_clause(clauses, patterns::offers_to_do());
}

bool machine_ask_without_stake(std::string_view quote, std::optional<std::string_view> subject) {
  const std::string_view subject_text = subject.value_or("");
  // The order decides mixed cases: a security notice or a piece of advice returns true even if the
  // text also names a payment or a deadline. Only after that does a stake in the quote or the
  // subject make the ask count.
  if (is_security_notice(subject_text) || is_security_notice(quote)) return true;
  if (patterns::optional().search(quote)) return true;
  if (patterns::stake().search(quote)) return false;
  return !patterns::stake().search(subject_text);
}

std::string_view update_mail_domain() { return OVEL_UPDATE_MAIL_DOMAIN; }

bool from_ovels_own_report(std::string_view sender, std::string_view update_domain) {
  const std::string domain = text::to_lower_ascii(domain_of(text::trim(sender)));
  const std::string wanted = text::to_lower_ascii(update_domain);
  // Each text ends with the empty string, so an empty `wanted` would otherwise pass the suffix
  // test.
  if (domain.empty() || wanted.empty()) return false;
  // Equality is tested first, so in the second part the domain is longer than `wanted` and the
  // index cannot go below 0. With "x.y" wanted, "mail.x.y" has "." at 8 - 3 - 1 = 4 and matches;
  // "notx.y" has "t" at 2 and does not.
  return domain == wanted || (domain.ends_with(wanted) && domain[domain.size() - wanted.size() - 1] == '.');
}

bool same_person(std::string_view a, std::string_view b) {
  const std::string x = text::to_lower(text::trim(a));
  const std::string y = text::to_lower(text::trim(b));
  if (x.empty() || y.empty()) return false;
  if (x == y) return true;
  // Only b is cut into pieces, so the order of the arguments matters. If b has no "@", as with a
  // plain name, its whole text is cut.
  const std::string_view local = std::string_view(y).substr(0, y.find('@'));
  bool found = false;
  std::size_t start = 0;
  // For a "Dana Smith" and the local part "dana.s", the piece "dana" occurs in a and ends the
  // search. Empty pieces between neighbouring separators fail the length test.
  while (start <= local.size() && !found) {
    std::size_t end = local.find_first_of("._- \t", start);
    if (end == std::string_view::npos) end = local.size();
    const std::string_view piece = local.substr(start, end - start);
    found = piece.size() >= 3 && x.find(piece) != std::string::npos;
    start = end + 1;
  }
  return found;
}

}  // namespace ovel::obligations
