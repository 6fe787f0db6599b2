// The screening cascade (see screen.h).
#include "triage/screen.h"

#include <algorithm>
#include <array>
#include <utility>

#include "noise/machine.h"
#include "noise/simulated.h"
#include "obligations/clauses.h"
#include "obligations/due_resolve.h"
#include "obligations/merge.h"
#include "obligations/redact.h"
#include "summarise/prose.h"
#include "text/unicode.h"
#include "triage/patterns.h"
#include "triage/text_forms.h"

namespace ovel::triage {
namespace {

using obligations::Claim;
using obligations::Verdict;
using store::TriageMessage;

// The triage pass hands screened claims to the merge rules as they are.
static_assert(obligations::ClaimRecord<Claim>);

// Runs each claim through one fixed sequence of tests and either keeps it, corrected, or withholds
// it with the first guard it fails. screen() builds a single Cascade for the whole answer, so the
// folded message texts and the participant set are prepared once and shared by its claims. Within
// a run the early tests need only the claim; the later ones need the evidence message that
// Evidence::find returns. The debtor is corrected through repoint() before the debtor tests, so
// these judge the corrected name. Due words, addressing and confidence come last.
constexpr double kLeastConfidence = 0.35;

// Indexed by Guard's numeric value, so the order must match the enum: Guard::Step is 8 and the
// word at index 8 is "step". A new guard needs its word at the same position and a larger array
// size.
constexpr std::array<std::string_view, 19> kGuardWords = {
    "anchor",     "verbatim", "supports", "attendance", "standalone", "date",        "confidence",
    "shape",      "step",     "sliver",   "simulation", "secret",     "stake",       "machine",
    "boilerplate", "debtor",  "offer",    "stranger",   "report",
};

// What is left of a contact verb's object once the person is taken out may
// still be only a person or a time.
constexpr std::array<std::string_view, 9> kPersonWords = {"him",  "her",  "them", "team",    "asap",
                                                          "soon", "back", "today", "everyone"};

// Polite verbs that ask the reader to take note, not to act.
constexpr std::array<std::string_view, 7> kNoteVerbs = {"be", "see", "find", "note", "accept", "ignore", "disregard"};

// The two message ranks that may serve as evidence; run() answers Anchor for a message of another
// rank.
constexpr std::uint8_t kHuman = 0;
constexpr std::uint8_t kTransactional = 1;

// Compares exactly, case included, so callers pass words that are already lower-cased.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

std::string lowered_address(std::string_view address) { return text::to_lower_ascii(text::trim(address)); }

bool has_address(const noise::Owner& owner) { return !owner.addresses().empty(); }

// The first address stands for the founder wherever a claim is re-pointed. With no address there
// is nothing to name, and callers leave the debtor as it was.
std::optional<std::string> founder(const noise::Owner& owner) {
  if (!has_address(owner)) return std::nullopt;
  return owner.addresses().front();
}

// Withholds `attendance` unless the action goes on, after a conjunction, to
// something deliverable.
bool only_attends(std::string_view action) {
  // The conjunction is looked for only after the attendance match, and the deliverable only after
  // the conjunction, so a deliverable named earlier in the action does not rescue it.
  const std::optional<text::Match> attend = patterns::attendance().find(action);
  if (!attend) return false;
  const std::string_view rest = action.substr(attend->end());
  const std::optional<text::Match> conjunction = patterns::conjunction().find(rest);
  if (!conjunction) return true;
  return !patterns::deliverable().search(rest.substr(conjunction->end()));
}

// No act at all, or a bare contact verb whose object is only a person.
bool stands_alone(std::string_view action) {
  if (!patterns::act().search(action)) return true;
  const std::optional<text::Match> contact = patterns::contact_verb().find(action);
  if (!contact) return false;
  // Addresses and possessives are blanked before capitalised words, and what remains is compared
  // as content words. When nothing remains, all_of holds on the empty set, so a contact verb
  // without an object also stands alone.
  const std::string rest = patterns::capitalised().replace_all(
      patterns::address_or_possessive().replace_all(action.substr(contact->end()), " "), " ");
  return std::ranges::all_of(content_words(rest), [](const std::string& w) { return listed(kPersonWords, w); });
}

// A quote or action without content words gives no ground for comparison and passes. Disjoint
// words alone do not withhold a claim either: a quote that matches ask_or_trouble is let through.
bool shares_nothing(std::string_view quote, std::string_view action) {
  const obligations::ContentWords q = content_words(quote);
  const obligations::ContentWords a = content_words(action);
  if (q.empty() || a.empty()) return false;
  const bool disjoint = std::ranges::none_of(q, [&](const std::string& w) { return a.contains(w); });
  return disjoint && !patterns::ask_or_trouble().search(quote);
}

obligations::Participants message_participants(const TriageMessage& m) {
  obligations::Participants out;
  out.insert(lowered_address(m.from_email));
  for (const std::string& a : m.to_emails) out.insert(lowered_address(a));
  for (const std::string& a : m.cc_emails) out.insert(lowered_address(a));
  return out;
}

// A conversation's messages with their folded message texts, made once.
struct Evidence {
  // Borrowed from the caller, and find() returns pointers into it, so the messages must outlive
  // this object. folded[i] belongs to messages[i].
  std::span<const TriageMessage> messages;
  std::vector<std::string> folded;

  explicit Evidence(std::span<const TriageMessage> list) : messages(list) {
    folded.reserve(list.size());
    for (const TriageMessage& m : list) folded.push_back(fold(message_text(m)));
  }

  // The message holding the quote: the one the claim names when it does,
  // else the oldest that does.
  const TriageMessage* find(const Claim& claim) const {
    // Naming the right message is not enough; the quote must be in it too. Otherwise the search
    // below starts again from the first message, which is the oldest because the caller passes
    // them in that order.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].id == claim.message_id && is_verbatim(claim.quote, folded[i])) return &messages[i];
    }
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (is_verbatim(claim.quote, folded[i])) return &messages[i];
    }
    return nullptr;
  }
};

class Cascade {
 public:
  // Keeps views of the messages and source and a reference to the owner, so all three must outlive
  // the cascade. Only the folded texts and the participant set are its own.
  Cascade(std::span<const TriageMessage> messages, std::string_view source, const noise::Owner& owner)
      : evidence_(messages), source_(source), owner_(owner), everyone_(participants(messages, owner)) {}

  // The guard that withholds the claim, or none; corrects the claim as it goes.
  std::optional<Guard> run(Claim& claim) {
    // Report, Stranger and Debtor apply to open claims only; the other guards ignore the status.
    const bool open = claim.status == Verdict::open;
    if (obligations::redact_one_time_codes(claim.quote) || obligations::redact_one_time_codes(claim.action)) {
      return Guard::Secret;
    }
    if (summarise::is_boilerplate(claim.quote)) return Guard::Boilerplate;
    if (obligations::conditional(claim.quote, claim.action) == obligations::Condition::Offer) return Guard::Offer;
    if (open && obligations::reports_done(claim.quote, claim.action)) return Guard::Report;

    const TriageMessage* found = evidence_.find(claim);
    if (found == nullptr) return Guard::Anchor;
    const TriageMessage& message = *found;
    // From here the claim names the message that really holds its quote, even if a later guard
    // withholds it.
    claim.message_id = message.id;
    // A message without a rank compares unequal to both constants, so it is refused just like one
    // ranked 2 or higher.
    const std::optional<std::uint8_t> rank = message.class_rank();
    if (rank != kHuman && rank != kTransactional) return Guard::Anchor;

    if (noise::simulated(message.subject.value_or(""))) return Guard::Simulation;
    if (obligations::from_ovels_own_report(message.from_email) ||
        (rank == kTransactional && obligations::machine_ask_without_stake(claim.quote, message.subject))) {
      return Guard::Stake;
    }
    if (shares_nothing(claim.quote, claim.action)) return Guard::Supports;
    const std::string_view action = text::trim(claim.action);
    if (only_attends(action)) return Guard::Attendance;
    if (stands_alone(claim.action)) return Guard::Standalone;
    if (is_a_listed_step(claim.quote)) return Guard::Step;
    if (names_no_object(claim.action)) return Guard::Sliver;

    if (std::optional<std::string> debtor = repoint(claim, message, owner_)) {
      claim.owed_by = std::move(*debtor);
      ++repointed_;
    }
    // Without To addresses this test is skipped. A debtor outside the conversation is forgiven
    // only when the founder wrote the message and the quote is in the first person; the founder
    // then becomes the debtor, or the name stays if the owner has no address.
    if (open && !message.to_emails.empty() && obligations::owed_by_a_stranger(claim.owed_by, everyone_, owner_)) {
      const std::optional<std::string> me = founder(owner_);
      if (!owner_.is_me(message.from_email) || !patterns::first_person().search(claim.quote)) return Guard::Stranger;
      if (me) {
        claim.owed_by = *me;
        ++repointed_;
      }
    }
    if (obligations::owed_by_a_machine(claim.owed_by, owner_)) return Guard::Machine;
    if (open && obligations::names_no_debtor(claim.owed_by, owner_)) return Guard::Debtor;

    if (claim.due) {
      // An ungrounded date costs the claim its due words, not its place. Grounded words are
      // resolved against the evidence message's received time, so relative wording counts from
      // that mail and not from the time of screening.
      if (date_is_grounded(*claim.due, source_)) {
        obligations::ResolvedDue due = obligations::resolve_due(*claim.due, message.received_at);
        claim.due_at = std::move(due.due_at);
        claim.due_source = due.source;
      } else {
        claim.due.reset();
      }
    }
    claim.addressed = obligations::Addressed::of(message.to_emails, message.cc_emails, owner_);
    // The comparison is strict: 0.34 is withheld and 0.35 is kept.
    if (claim.confidence < kLeastConfidence) return Guard::Confidence;
    return std::nullopt;
  }

  std::size_t repointed() const { return repointed_; }

 private:
  using Participants = obligations::Participants;

  Evidence evidence_;
  std::string_view source_;
  const noise::Owner& owner_;
  Participants everyone_;
  std::size_t repointed_ = 0;
};

}  // namespace

std::string_view as_str(Guard guard) { return kGuardWords.at(static_cast<std::size_t>(guard)); }

// Takes the claims by value and moves each into one of the two lists, so a withheld claim also
// carries the corrections made before its guard stopped it.
Screened screen(std::vector<Claim> claims, std::span<const TriageMessage> messages, std::string_view source,
                const noise::Owner& owner) {
  Cascade cascade(messages, source, owner);
  Screened out;
  for (Claim& claim : claims) {
    if (const std::optional<Guard> guard = cascade.run(claim)) {
      out.withheld.push_back({std::move(claim), *guard});
    } else {
      out.kept.push_back(std::move(claim));
    }
  }
  out.repointed = cascade.repointed();
  return out;
}

// Tries three grounds in order: a commitment by the speaker, an ask of the reader, then a looser
// request pattern. The first ground that applies settles the answer, and none means the claim's
// debtor stands.
std::optional<std::string> repoint(const Claim& claim, const TriageMessage& evidence, const noise::Owner& owner) {
  const bool commits = obligations::speaker_commits(claim.quote, claim.action);
  const bool from_founder = owner.is_me(evidence.from_email);
  const std::string_view sender = text::trim(evidence.from_email);
  if (commits && from_founder) {
    if (obligations::owes_from(claim.owed_by, owner) == obligations::Side::Me) return std::nullopt;
    return founder(owner);
  }
  if (commits) {
    // A commitment belongs to the sender, unless the sender is blank, is already the debtor, or is
    // a machine that cannot owe anything.
    if (sender.empty() || same_person(claim.owed_by, sender) || noise::machine_sender(sender)) return std::nullopt;
    return std::string(sender);
  }
  // Past this point only mail from others is considered, so a request the founder sent never makes
  // the founder its debtor.
  if (from_founder) return std::nullopt;
  if (obligations::asks_the_reader(claim.quote, claim.action)) {
    const bool pinned_on_sender = same_person(claim.owed_by, sender);
    if (evidence.to_emails.empty() && evidence.cc_emails.empty()) {
      return pinned_on_sender ? founder(owner) : std::nullopt;
    }
    // The stranger test uses this message's own sender, To and Cc, not the whole conversation as
    // run() does. With no recipients listed, the branch above moves the debt only if it was pinned
    // on the sender.
    if (pinned_on_sender || obligations::owed_by_a_stranger(claim.owed_by, message_participants(evidence), owner)) {
      return founder(owner);
    }
    return std::nullopt;
  }
  if (!same_person(claim.owed_by, sender)) return std::nullopt;
  if (!patterns::request().search(claim.quote)) return std::nullopt;
  std::optional<std::string> verb;
  if (const std::optional<text::Match> polite = patterns::polite_imperative().find(claim.quote)) {
    if (const std::optional<std::string_view> v = polite->group(2)) verb = text::to_lower(*v);
  }
  // A verb such as "send" counts as a real request and moves the debt to the founder even if the
  // quote also speaks in the first person. With "note", or no verb found, a first-person quote
  // leaves the sender as debtor.
  const bool verb_counts = verb && !listed(kNoteVerbs, *verb);
  if (!verb_counts && patterns::first_person().search(claim.quote)) return std::nullopt;
  return founder(owner);
}

// Starts from the owner's addresses, so the founder belongs to the conversation even when no
// message lists them.
obligations::Participants participants(std::span<const TriageMessage> messages, const noise::Owner& owner) {
  obligations::Participants out(owner.addresses().begin(), owner.addresses().end());
  for (const TriageMessage& m : messages) out.merge(message_participants(m));
  return out;
}

}  // namespace ovel::triage
