// Claim screening: every claim the model made is tested against the
// conversation it was read from before anything reaches the ledger.
//
// A model invents quotes, reads a footer as an ask, calls a meeting an
// obligation, pins a promise the founder made on the person it was made to,
// and dates things the mail never dated. The cascade here is a fixed order
// of rule tests; a claim passes, possibly corrected (its evidence message
// re-found, its debtor re-pointed, its due words resolved or cleared, its
// addressing set), or is withheld with the one Guard it failed first. Pure
// apart from the compiled patterns; safe from any thread; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "noise/owner.h"
#include "obligations/claim.h"
#include "obligations/debtor.h"
#include "store/mail/work_queues.h"

namespace ovel::triage {

// Why a claim was withheld. The order is the numeric code; the word is what
// the extraction record stores.
enum class Guard : std::uint8_t {
  Anchor = 0,       // the quote is in no human or transactional message
  Verbatim = 1,     // never given here: Anchor covers a quote not word for word
  Supports = 2,     // the quote shares nothing with the action and asks nothing
  Attendance = 3,   // the action is only to attend or join
  Standalone = 4,   // no concrete act, or only a contact verb with a person
  Date = 5,         // never given here
  Confidence = 6,   // the model's confidence is below 0.35
  Shape = 7,        // never given here: the triage pass's word for an unreadable answer
  Step = 8,         // the quote is one item of a list
  Sliver = 9,       // fewer than two content words in the action
  Simulation = 10,  // test or sandbox mail
  Secret = 11,      // a one-time code or password in the quote or action
  Stake = 12,       // the assistant's own report, or machine mail with nothing at stake
  Machine = 13,     // the debtor is a machine sender
  Boilerplate = 14, // the quote is stock text
  Debtor = 15,      // an open claim names no debtor that can be placed
  Offer = 16,       // an offer, invitation or promotion
  Stranger = 17,    // an open claim's debtor takes no part in the conversation
  Report = 18,      // an open claim's quote reports the action done
};

// "anchor", "verbatim", "supports", ..., "report".
std::string_view as_str(Guard guard);

struct Withheld {
  obligations::Claim claim;
  Guard guard = Guard::Anchor;

  friend bool operator==(const Withheld&, const Withheld&) = default;
};

struct Screened {
  std::vector<obligations::Claim> kept;  // in input order
  std::vector<Withheld> withheld;        // in input order
  std::size_t repointed = 0;             // debtors re-pointed (a claim may count twice)

  friend bool operator==(const Screened&, const Screened&) = default;
};

// Screens the claims of one answer against the conversation's messages
// (oldest first) and its source text (source_text of the same messages).
// Each claim goes, in order, through: secret, boilerplate, offer, report
// (open claims), anchor (the named message if it holds the quote, else the
// oldest that does, which the claim then names), simulation, stake,
// supports, attendance, standalone, step, sliver; then its debtor is
// re-pointed, tested as a stranger (open claims, when the evidence has To
// addresses; a first-person quote of the founder's own makes the founder
// the debtor instead), as a machine, and as none (open claims); due words
// the source does not ground are cleared, grounded ones resolved from the
// evidence message's received time; the addressing is set; and a confidence
// below 0.35 is withheld last, so such a claim carries its due date and
// addressing.
Screened screen(std::vector<obligations::Claim> claims, std::span<const store::TriageMessage> messages,
                std::string_view source, const noise::Owner& owner);

// The debtor the claim should name instead of the model's, if any: the
// founder for what the founder committed to, or for what someone asked of
// the reader; the sender for what someone else committed to.
std::optional<std::string> repoint(const obligations::Claim& claim, const store::TriageMessage& evidence,
                                   const noise::Owner& owner);

// Every address taking part in the conversation: the founder's, and each
// message's sender, To and Cc addresses, trimmed and ASCII lower-cased.
obligations::Participants participants(std::span<const store::TriageMessage> messages, const noise::Owner& owner);

// True when two person texts name the same person (obligations/debtor.h).
using obligations::same_person;

}  // namespace ovel::triage
