// One thing owed, as the model read it out of a conversation and the triage
// screen then corrected it, and whether its evidence message was addressed
// to the founder.
//
// Parsing the model's answer makes a Claim with its three texts, debtor, due
// words, confidence and verdict; screening may re-point the evidence message
// and the debtor, clear or resolve the due words and sets the addressing.
// The fields reach the ledger's obligation row as action_text,
// evidence_quote, evidence_message_id, owed_by, due_raw, due_at, confidence,
// addressed and due_at_source; the status becomes the verdict of its first
// decision.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "noise/owner.h"
#include "obligations/due.h"
#include "obligations/verdict.h"

namespace ovel::obligations {

// Whether the evidence message named the founder among its recipients.
class Addressed {
 public:
  // The order is the numeric code.
  enum Value : std::uint8_t {
    directly = 0,  // a founder's address is among the To addresses
    copied = 1,    // among the Cc addresses, none among To
    no = 2,        // recipients, none of them the founder
    unknown = 3,   // neither To nor Cc; every claim before screening
  };

  constexpr Addressed(Value value) : value_(value) {}  // NOLINT: implicit by design

  // From the evidence message's To and Cc lists: unknown when both are
  // empty; else directly when one To address, trimmed and lower-cased, is
  // the founder's; else copied when one Cc address is; else no.
  static Addressed of(std::span<const std::string> to, std::span<const std::string> cc, const noise::Owner& owner);

  // "directly", "copied", "no", "unknown": the stored word.
  std::string_view name() const;
  constexpr Value value() const { return value_; }
  friend constexpr bool operator==(Addressed, Addressed) = default;

 private:
  Value value_;
};

struct Claim {
  std::string action;      // as the model sent it, untrimmed; never blank
  std::string quote;       // the evidence sentence as the model copied it; never blank
  std::string message_id;  // the message holding the quote; never blank
  std::string owed_by;     // the debtor as named (address or name); "" for none
  std::optional<std::string> due;     // the model's own deadline words
  std::optional<std::string> due_at;  // RFC 3339; set only by screening
  double confidence = 0.5;            // 0..1
  Verdict status = Verdict::open;
  Addressed addressed = Addressed::unknown;
  DueSource due_source = DueSource::None;  // how due_at was reached

  friend bool operator==(const Claim&, const Claim&) = default;
};

}  // namespace ovel::obligations
