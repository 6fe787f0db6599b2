// The screens before a draft: eligibility, the gate and the pre-draft check.
#include "prepared/gate.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "noise/machine.h"
#include "noise/simulated.h"
#include "obligations/debtor.h"
#include "prepared/drafts.h"
#include "prepared/sentences.h"
#include "summarise/prose.h"
#include "text/unicode.h"

namespace ovel::prepared {
namespace {

std::unexpected<std::string> fail(std::string why) { return std::unexpected(std::move(why)); }

using filing::Kind;

// The kinds of ask a machine sends: a reply reaches no one.
bool automated_kind(Kind k) {
  // money_or_expiry is left out on purpose of this list: allows tests it first and answers with a
  // different sentence.
  return k == Kind::machine_stake || k == Kind::security || k == Kind::no_stake || k == Kind::theirs;
}

// Asking a span for more elements than it has is undefined, hence the min: 3 later messages give
// all 3, 40 give the first 32. revision_of and check both go through here, so they look at the
// same messages.
std::span<const store::StoredMessage> counted(std::span<const store::StoredMessage> later) {
  return later.first(std::min(later.size(), kLaterLimit));
}

}  // namespace

// An entry has to pass each test below, and those that do are copied out, so the result does not
// depend on the input span staying alive.
std::vector<store::LedgerEntry> eligible(std::span<const store::LedgerEntry> entries, const noise::Owner& owner) {
  std::vector<store::LedgerEntry> out;
  for (const store::LedgerEntry& e : entries) {
    // An entry without a standing counts as open; one with a standing is kept only while its
    // verdict is open.
    if (e.standing && e.standing->verdict != store::Verdict::open) continue;
    if (obligations::owes_from(e.owed_by, owner) != obligations::Side::Me) continue;
    if (e.ball_in_court != "me") continue;
    if (e.evidence_subject && noise::simulated(*e.evidence_subject)) continue;
    out.push_back(e);
  }
  return out;
}

// Both reads must succeed before a Gate exists, so allows never works with half of its data.
Result<Gate> Gate::load(store::Store& store, const text::AccountId& account) {
  auto choices = filing::Choices::load(store);
  if (!choices) return fail(std::move(choices.error()));
  auto kinds = store::ask_kinds(store, account);
  if (!kinds) return fail(std::move(kinds.error()));
  return Gate{.kinds = std::move(*kinds), .choices = std::move(*choices)};
}

std::optional<std::string_view> Gate::allows(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                                             const std::optional<std::string>& message_class) const {
  // The mapped value is itself optional. An entry missing from the map, or present with no kind,
  // skips the kind tests and is judged by the message and action text alone.
  if (auto found = kinds.find(entry.id); found != kinds.end() && found->second) {
    const Kind kind = *found->second;
    // get() is the stored choice, else the kind's default (hide only for
    // security and no_stake).
    if (choices.get(kind) == filing::Choice::hide) return sentence::kHiddenKind;
    // Order decides which sentence is given: a money_or_expiry ask whose kind is set to hide is
    // refused as a hidden kind, and gets this one only when it is not hidden.
    if (kind == Kind::money_or_expiry) return sentence::kOwnAccountNotice;
    if (automated_kind(kind)) return sentence::kAutomatedSender;
  }
  // A body that is present wins even when it is empty; the snippet is used only when there is no
  // body at all. The view points into `ask`, so nothing is copied.
  const std::string_view text = ask.body ? std::string_view(*ask.body)
                                : ask.snippet ? std::string_view(*ask.snippet)
                                              : std::string_view();
  if (noise::declares_no_reply(ask.from_email, text)) return sentence::kNoReplyRead;
  // A missing class does not refuse. Any stored class other than exactly "human" does.
  if (message_class && *message_class != "human") return sentence::kAutomatedSender;
  if (summarise::is_boilerplate(entry.evidence_quote)) return sentence::kFooter;
  if (done_elsewhere(entry.action_text)) return sentence::kDoneElsewhere;
  return std::nullopt;
}

// Anchored at the start, after optional punctuation and "please", so "- Please renew the plan"
// matches while "Ask whether they will pay" does not. The closing word boundary keeps "Payroll
// question" from matching on "pay". The pattern is compiled once, on the first call.
const text::Regex& elsewhere_verb_pattern() {
  static const text::Regex re(
      R"re((?i)^\W*(please\s+)?(pay|renew|re-?activate|activate|click|tap|delete|remove|log\s?in(to)?|sign\s?(in|up)|register|download|install|upgrade|subscribe|unsubscribe|verify|top\s?up|call|phone|dial|visit|go\s+to|navigate|reset|enable|disable|secure|ignore|open\s+the\s+(app|link|portal|website|site|dashboard)|change\s+(your\s+|the\s+)?password|make\s+(a\s+|the\s+)?(manual\s+)?payment|add\s+(a\s+|another\s+|the\s+)?(new\s+|different\s+)?(card|credit\s+card|debit\s+card|payment)|update\s+(your\s+|the\s+)?(\w+\s+){0,2}?(billing|payment|card|password|details|information|info|method)|complete\s+(the\s+|your\s+)?(registration|payment|purchase|checkout|profile|verification|sign-?up|kyc|form)|confirm\s+(your\s+|the\s+)?(e-?mail|account|subscription|identity|registration|card)|check\s+(the\s+|your\s+|this\s+)?(activity|account|website|site|dashboard|status|settings)|(review|check|verify|confirm|update|change|add|edit|fix)\s+(your\s+|the\s+|a\s+|an\s+)?((existing|current|new|different|saved)\s+)?(payment\s+(details|method|methods|information|info|settings|options?)|billing(\s+(details|information|info|settings|address|method))?|account\s+(settings|details|information|info))|accept\s+(the\s+|your\s+)?(invitation|invite|terms))\b)re");
  return re;
}

// Not anchored, so a link or place counts anywhere in the text. One extra word may stand before
// the place: "on your new website" matches through "new".
const text::Regex& elsewhere_place_pattern() {
  static const text::Regex re(
      R"re((?i)(https?://|\b(on|via|through|in|at)\s+(the|their|our|your)\s+(\w+\s+)?(website|site|portal|app|dashboard|billing\s+page|account\s+page|settings|account)\b))re");
  return re;
}

// Either pattern is enough. "Upload the form on the portal" does not start with a listed verb, but
// "on the portal" names a place, so the answer is true.
bool done_elsewhere(std::string_view action_text) {
  return elsewhere_verb_pattern().search(action_text) || elsewhere_place_pattern().search(action_text);
}

Result<std::optional<std::string>> message_class(store::Store& store, std::string_view message_id,
                                                 std::stop_token stop) {
  auto reader = store.read(stop);
  if (!reader) return fail(reader.error());
  return reader->conn().scalar<std::string>("SELECT noise_class FROM messages WHERE id = ?1", message_id);
}

// For chain c1 and ask m1 with nothing later this gives "c1|m1|0"; once m2 and m3 have arrived it
// gives "c1|m3|2". put_failed compares these strings to tell a repeated attempt from a first one
// on a changed thread, so a change of format would restart its count.
std::string revision_of(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                        std::span<const store::StoredMessage> later) {
  const auto kept = counted(later);
  return fmt::format("{}|{}|{}", entry.chain_id.view(), kept.empty() ? ask.id : kept.back().id, kept.size());
}

// The refusals run in a fixed order and the first that applies is returned, so a message matching
// several gets the earliest sentence. Callers see a refusal in the error slot, as text meant for
// the founder.
Result<ReplyTarget> check(const store::LedgerEntry& entry, const store::StoredMessage& ask,
                          std::span<const store::StoredMessage> later, const noise::Owner& owner) {
  if (noise::simulated(ask.subject.value_or(""))) return fail(std::string(sentence::kRehearsal));
  // is_me trims and lower-cases, and a blank address is nobody's.
  if (owner.is_me(ask.from_email)) return fail(std::string(sentence::kOwnMessage));
  // One message from the founder anywhere among the counted later ones is enough to refuse, even
  // if others wrote after it.
  for (const store::StoredMessage& m : counted(later)) {
    if (owner.is_me(m.from_email)) return fail(std::string(sentence::kWroteSince));
  }
  const std::string_view to = text::trim(ask.from_email);
  // Only a non-empty address containing "@" is asked for; this is no full address check.
  if (to.empty() || to.find('@') == std::string_view::npos) return fail(std::string(sentence::kNoAddress));

  const std::string_view subject = ask.subject ? text::trim(*ask.subject) : std::string_view();
  std::string reply;
  // A missing subject and one made only of spaces end up the same after trimming, and both take
  // the fixed text.
  if (subject.empty()) {
    reply = sentence::kNoSubject;
  } else if (text::to_lower_ascii(subject.substr(0, 3)) == "re:") {
    // "RE: Plan" is kept as it is, since the prefix test ignores case, so replies do not pile up
    // prefixes. "Fwd: Plan" goes through the template. A subject shorter than three characters is
    // fine, as substr just returns what there is.
    reply = subject;
  } else {
    reply = fmt::format(fmt::runtime(sentence::kReplyTemplate), subject);
  }
  return ReplyTarget{.to_email = std::string(to), .subject = std::move(reply),
                     .revision = revision_of(entry, ask, later)};
}

Result<std::uint64_t> retire_unanswerable(store::Store& store, std::span<const store::LedgerEntry> entries,
                                          const Gate& gate, std::stop_token stop) {
  // Holds pointers into `entries`, which must stay unchanged during the call. If an id occurs
  // twice, emplace keeps the first entry.
  std::unordered_map<text::ObligationId, const store::LedgerEntry*> by_id;
  for (const store::LedgerEntry& e : entries) by_id.emplace(e.id, &e);
  auto drafts = live(store, stop);
  if (!drafts) return fail(std::move(drafts.error()));
  std::uint64_t retired = 0;
  for (const PreparedDraft& d : *drafts) {
    // Spares the lookups for edited drafts. What protects an edit made after the list was read is
    // the condition inside retire.
    if (d.edited()) continue;
    auto found = by_id.find(text::ObligationId(d.obligation_id));
    // live returns the drafts of all accounts, so those whose obligation is not among the given
    // entries are passed over here.
    if (found == by_id.end()) continue;
    const store::LedgerEntry& entry = *found->second;
    auto ask = store::message(store, entry.evidence_message_id);
    if (!ask) return fail(std::move(ask.error()));
    if (!*ask) continue;
    auto cls = message_class(store, entry.evidence_message_id, stop);
    if (!cls) return fail(std::move(cls.error()));
    const auto refused = gate.allows(entry, **ask, *cls);
    if (!refused) continue;
    auto changed = retire(store, entry.id, *refused, stop);
    if (!changed) return fail(std::move(changed.error()));
    // Counts only rows that really changed; a draft edited or put away since the list was read
    // gives false and is not counted.
    if (*changed) ++retired;
  }
  return retired;
}

}  // namespace ovel::prepared
