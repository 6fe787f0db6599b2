// Whether today's morning brief is due, and who writes it: the facts the
// scheduler's brief rule reads, and the cross-device lock turned into a
// decision.
//
// One brief a day across the founder's computers: the pass runs from 06:00
// local time unless today's brief is stored and current, another computer
// finished it (brief.settled_for), another is writing it (brief.retry_after
// ahead), the mail pass wants another round, or the last run failed less
// than 20 minutes ago. Inside the pass, the day's lock decides: a computer
// whose lock request fails writes anyway, so an outage never stops the brief.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "auth/state.h"
#include "store/store.h"

namespace ovel::brief {

struct BriefDue {
  bool has_last_run = false;                // pass.{key}.at reads as RFC 3339
  std::int64_t minutes_since_last_run = 0;  // truncated toward zero; 0 without a last run
  bool current = false;                     // today's brief carries kPromptVersion exactly
  bool settled = false;                     // brief.settled_for is today
  bool mail_wants_another = false;          // pass.mail.more
  bool last_failed = false;                 // pass.{key}.ok is "0"
  bool retry_ahead = false;                 // brief.retry_after lies after now

  friend bool operator==(const BriefDue&, const BriefDue&) = default;
};

inline constexpr std::string_view kSettledForKey = "brief.settled_for";
inline constexpr std::string_view kRetryAfterKey = "brief.retry_after";
// The name a lock without one stands for.
inline constexpr std::string_view kAnotherComputer = "another computer";

// The facts for `today` ("YYYY-MM-DD", the local date of the check) and the
// pass's key ("brief"), now the clock's. Never fails: a read that fails
// gives the fact's false or zero value.
BriefDue due_state(store::Store& store, std::string_view today, std::string_view pass_key);

// The day's lock as the cloud answered.
namespace lock {
struct NoLock {  // not asked, or the request failed in any way
  friend bool operator==(const NoLock&, const NoLock&) = default;
};
struct Taken {  // this computer holds it
  friend bool operator==(const Taken&, const Taken&) = default;
};
struct HeldElsewhere {
  std::optional<std::string> device_name;
  std::optional<std::string> expires_at;  // as the cloud sent it
  friend bool operator==(const HeldElsewhere&, const HeldElsewhere&) = default;
};
struct FinishedElsewhere {
  std::optional<std::string> device_name;
  friend bool operator==(const FinishedElsewhere&, const FinishedElsewhere&) = default;
};
}  // namespace lock
using LockOutcome = std::variant<lock::NoLock, lock::Taken, lock::HeldElsewhere, lock::FinishedElsewhere>;

// devices::acquire_brief_lock for `today`: Acquired → Taken, Held →
// HeldElsewhere, Done → FinishedElsewhere, any failure (a date that does not
// read included) → NoLock. Blocks.
LockOutcome lock_acquire(std::string_view today, store::Store& store, auth::AuthState& state,
                         std::stop_token stop = {});

// What the pass does about the lock.
namespace decision {
struct Write {
  bool holds_lock = false;
  friend bool operator==(const Write&, const Write&) = default;
};
struct AlreadyWritten {
  std::string by;
  friend bool operator==(const AlreadyWritten&, const AlreadyWritten&) = default;
};
struct BeingWritten {
  std::string by;
  std::optional<std::string> until;
  friend bool operator==(const BeingWritten&, const BeingWritten&) = default;
};
}  // namespace decision
using LockDecision = std::variant<decision::Write, decision::AlreadyWritten, decision::BeingWritten>;

// NoLock and Taken write (holding the lock only for Taken); the others stop,
// a nameless lock named kAnotherComputer.
LockDecision gate(const LockOutcome& outcome);

}  // namespace ovel::brief
