// Choosing what to file (see choose.h).
#include "filing/choose.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <variant>

#include "obligations/ask.h"
#include "obligations/clauses.h"
#include "obligations/debtor.h"
#include "text/unicode.h"

namespace ovel::filing {
namespace {

// Sorts candidates into those to file and those held, each with a reason. Every candidate first
// passes alone through first_gate; the survivors are then ordered and compared with one another by
// conversation, ask and sender. Ordering must come first, because the earliest in line claims the
// place and later ones are held. These words are indexed by the value of Held, so their order must
// match the enum.
constexpr std::array<std::string_view, 17> kHeldWords = {
    "person_ruled",      "closed",        "refused",
    "not_your_move",     "not_owed_by_you", "unplaced",
    "suggest_by_choice", "hidden_by_choice", "conditional",
    "not_asked_directly", "unsure",       "too_old",
    "conversation_has_task", "sender_has_task", "same_ask_has_task",
    "already_handled",   "capped"};

// Person kinds need the higher confidence and are exempt from both per-sender limits.
bool person_kind(Kind kind) { return kind == Kind::correspondent || kind == Kind::new_person; }

// The first gate that holds the candidate, or its kind when every gate lets
// it through.
std::variant<Held, Kind> first_gate(const Candidate& c, const noise::Owner& owner, const Choices& choices,
                                    text::Instant now) {
  // The order of the gates decides which reason is reported: a closed ask that a person also ruled
  // on is held as person_ruled.
  if (c.person_ruled) return Held::person_ruled;
  // A candidate without a readable standing is not treated as closed and goes on to the next gate.
  if (c.standing && c.standing->settled()) return Held::closed;
  if (c.refused) return Held::refused;
  if (c.ball_in_court != "me") return Held::not_your_move;
  if (obligations::owes_from(c.owed_by, owner) != obligations::Side::Me) return Held::not_owed_by_you;
  const std::optional<Kind> kind =
      kind_of(Ask{.ball_in_court = c.ball_in_court,
                  .owed_by = c.owed_by,
                  .from_email = c.from_email,
                  .subject = c.subject ? std::string_view(*c.subject) : std::string_view(),
                  .evidence_quote = c.evidence_quote,
                  .noise_class = c.noise_class ? std::optional<std::string_view>(*c.noise_class) : std::nullopt,
                  .direction = c.direction ? std::optional<std::string_view>(*c.direction) : std::nullopt,
                  .correspondent = c.correspondent},
              owner);
  // The kind must be known before this point, since the choice, the threshold and the sender rule
  // all depend on it.
  if (!kind) return Held::unplaced;
  switch (choices.get(*kind)) {
    case Choice::hide: return Held::hidden_by_choice;
    case Choice::suggest: return Held::suggest_by_choice;
    // Choosing to add does not file by itself; the remaining gates still apply.
    case Choice::add: break;
  }
  if (obligations::conditional(c.evidence_quote, c.action_text) != obligations::Condition::Unconditional)
    return Held::conditional;
  if (c.addressed != "directly") return Held::not_asked_directly;
  // The threshold itself passes. A confidence of 0.6 is enough for a machine kind but is held for
  // a person kind.
  if (!(c.confidence >= threshold(*kind))) return Held::unsure;  // NaN fails too
  const std::optional<text::Instant> received = text::parse_rfc3339(c.received_at);
  // Evidence exactly 14 days old still passes; an unreadable time is held as too old.
  if (!received || now - *received > kFortnight) return Held::too_old;
  // These three flags concern tasks that exist already; choose() applies the same limits among the
  // candidates of this run.
  if (c.conversation_has_task) return Held::conversation_has_task;
  if (!person_kind(*kind) && c.sender_has_task) return Held::sender_has_task;
  if (c.same_ask_has_task) return Held::same_ask_has_task;
  return *kind;
}

// Points into the caller's candidates and keeps the kind, so the later sender rule need not work
// it out again.
struct Accepted {
  const Candidate* candidate;
  Kind kind;
};

// Newest evidence first (as text), then the more confident (unordered
// confidences tie), then the id.
bool files_before(const Accepted& a, const Accepted& b) {
  const Candidate& x = *a.candidate;
  const Candidate& y = *b.candidate;
  // Plain text comparison, so the same instant written with two different offsets does not count
  // as equal.
  if (x.received_at != y.received_at) return x.received_at > y.received_at;
  if (x.confidence > y.confidence) return true;
  if (y.confidence > x.confidence) return false;
  return x.id < y.id;
}

}  // namespace

std::string_view word(Held held) { return kHeldWords[static_cast<std::size_t>(held)]; }
void to_json(text::Json& j, Held held) { j = word(held); }

double threshold(Kind kind) { return person_kind(kind) ? 0.9 : 0.5; }

Chosen choose(std::span<const Candidate> candidates, const noise::Owner& owner, const Choices& choices,
              text::Instant now) {
  Chosen out;
  std::vector<Accepted> accepted;
  // The reference matters: its address goes into the result, so the caller's candidates must
  // outlive what choose() returns.
  for (const Candidate& c : candidates) {
    const auto gate = first_gate(c, owner, choices, now);
    if (const Held* held = std::get_if<Held>(&gate)) {
      out.held.emplace_back(&c, *held);
    } else {
      accepted.push_back({&c, std::get<Kind>(gate)});
    }
  }
  std::stable_sort(accepted.begin(), accepted.end(), files_before);

  std::unordered_set<std::string> conversations;
  std::vector<obligations::AskShape> shapes;
  std::unordered_set<std::string> senders;
  for (const Accepted& a : accepted) {
    const Candidate& c = *a.candidate;
    // The insert both tests and claims the conversation. The claim stays even if this candidate is
    // held further down, so a later one from the same chain is held too.
    if (!conversations.insert(c.chain_id).second) {
      out.held.emplace_back(&c, Held::conversation_has_task);
      continue;
    }
    obligations::AskShape shape =
        obligations::AskShape::of(c.from_email, c.chain_id, c.evidence_quote, c.action_text, c.received_at);
    // Compared with the shapes of earlier candidates only; adding this shape before the test would
    // make it match itself.
    const bool repeated = std::ranges::any_of(
        shapes, [&](const obligations::AskShape& s) { return obligations::same_ask(s, shape); });
    if (repeated) {
      out.held.emplace_back(&c, Held::same_ask_has_task);
      continue;
    }
    // Recorded before the sender test, so an ask held there still holds later repeats of it as
    // same_ask_has_task.
    shapes.push_back(std::move(shape));
    // Person kinds stop at the first condition and never enter the set. For the others, two
    // addresses that differ only in ASCII case or outer spaces count as one sender.
    if (!person_kind(a.kind) && !senders.insert(text::to_lower_ascii(text::trim(c.from_email))).second) {
      out.held.emplace_back(&c, Held::sender_has_task);
      continue;
    }
    out.to_file.push_back(&c);
  }
  return out;
}

}  // namespace ovel::filing
