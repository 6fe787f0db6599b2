// The brief's due state, the lock request and the gate (due.h).
#include "brief/due.h"

#include <fmt/format.h>

#include <chrono>

#include "brief/records.h"
#include "devices/brief_lock.h"
#include "rt/clock.h"
#include "store/assistant/generated.h"
#include "store/settings.h"
#include "text/json_record.h"
#include "text/time.h"

namespace ovel::brief {
namespace {

// A failed read and a missing key both come back as none, which lets due_state carry on with the
// fact's default.
std::optional<std::string> setting(store::Store& store, std::string_view key) {
  auto v = store::sync_get(store, key);
  return v ? *v : std::nullopt;
}

bool current_brief(store::Store& store, std::string_view today) {
  auto doc = store::generated(store, store::kBriefKind, today);
  if (!doc || !*doc) return false;
  auto data = text::read_json<BriefData>((*doc)->data);
  // A brief written under another prompt version, or one whose data does not read, counts as
  // missing, so changing kPromptVersion makes today's brief due again.
  return data && data->prompt_version == kPromptVersion;
}

}  // namespace

BriefDue due_state(store::Store& store, std::string_view today, std::string_view pass_key) {
  // The clock is read once, so the last run and the retry time are measured against the same
  // instant.
  const text::Instant now = rt::clock().now();
  BriefDue due;
  due.current = current_brief(store, today);
  // An absent setting compares unequal to any date, so it reads as not settled.
  due.settled = setting(store, kSettledForKey) == today;
  auto more = store::pass_wants_another(store, "mail");
  due.mail_wants_another = more && *more;
  if (auto at = setting(store, fmt::format("pass.{}.at", pass_key))) {
    if (auto t = text::parse_rfc3339(*at)) {
      due.has_last_run = true;
      // A stamp ahead of the clock gives a negative count: 90 seconds ago is 1, 90 seconds ahead
      // is -1.
      due.minutes_since_last_run = std::chrono::duration_cast<std::chrono::minutes>(now - *t).count();
    }
  }
  due.last_failed = setting(store, fmt::format("pass.{}.ok", pass_key)) == "0";
  if (auto retry = setting(store, kRetryAfterKey)) {
    // The comparison is strict: at the retry time itself the wait is over.
    if (auto t = text::parse_rfc3339(*retry)) due.retry_ahead = now < *t;
  }
  return due;
}

LockOutcome lock_acquire(std::string_view today, store::Store& store, auth::AuthState& state, std::stop_token stop) {
  auto answer = devices::acquire_brief_lock(state, store, today, std::move(stop));
  // The error is dropped here; gate() turns NoLock into writing without the lock.
  if (!answer) return lock::NoLock{};
  switch (answer->kind) {
    case devices::LockOutcome::Kind::Acquired:
      return lock::Taken{};
    case devices::LockOutcome::Kind::Done:
      return lock::FinishedElsewhere{answer->lock.device_name};
    case devices::LockOutcome::Kind::Held:
      break;
  }
  return lock::HeldElsewhere{answer->lock.device_name, answer->lock.expires_at};
}

LockDecision gate(const LockOutcome& outcome) {
  // Only an absent name is replaced; an empty one passes through as it came.
  auto named = [](const std::optional<std::string>& name) { return name.value_or(std::string(kAnotherComputer)); };
  if (std::holds_alternative<lock::NoLock>(outcome)) return decision::Write{false};
  if (std::holds_alternative<lock::Taken>(outcome)) return decision::Write{true};
  if (auto* done = std::get_if<lock::FinishedElsewhere>(&outcome))
    return decision::AlreadyWritten{named(done->device_name)};
  // std::get throws when the variant holds something else, so this line relies on the three checks
  // above. A new LockOutcome alternative needs its own branch before it.
  const auto& held = std::get<lock::HeldElsewhere>(outcome);
  return decision::BeingWritten{named(held.device_name), held.expires_at};
}

}  // namespace ovel::brief
