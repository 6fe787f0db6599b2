// How far the assistant has got with the founder's mail, measured afresh at
// a given instant for the account in scope: what has been downloaded, how
// much has text, how many conversations were read for obligations and how
// many summarised, what happened in the hour before, whether mail is held
// up because the system keyring did not release the mailbox's credential,
// and when the last read of the mailboxes ran and what went wrong in it.
// Reads only.
//
// A conversation counts as read (or summarised) once it has been, and stays
// counted when new mail lands in it or its mail is sorted otherwise since
// (list mail found so once its text came): a done count that fell whenever
// mail arrived would say Ovel had un-read what it had read. What new mail
// makes wait again is counted apart, in `waiting`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// What the mail pass records in mailboxes.last_trouble (among the run's
// troubles, joined with " · ") when the system keyring did not release a
// mailbox's credential, and what sets waiting_for_unlock. The keyring layer
// writes its refusal sentence starting with exactly these words; matching is
// exact and case-sensitive, anywhere in the value.
inline constexpr std::string_view kCredentialNotReleased = "the system keyring did not release the credential";

struct StageProgress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  // Items of the total the stage must (re)visit: never reached, or, for the
  // chain stages, holding mail newer than their watermark. Not always
  // total - done: a read chain that received mail is done and waiting.
  std::int64_t waiting = 0;
  std::int64_t last_hour = 0;  // went through the stage at or after one hour before the measuring instant
  std::optional<std::string> last_at;

  friend bool operator==(const StageProgress&, const StageProgress&) = default;
};

struct MailProgress {
  std::optional<std::string> account;  // the scope measured; none reads as nothing to measure
  std::optional<std::string> address;  // none unless the account is a connected mailbox
  StageProgress downloaded;            // messages whose detail was fetched
  std::int64_t with_text = 0;          // messages with a body or a snippet
  StageProgress read;                  // chains read for obligations up to their newest human mail
  StageProgress summarised;            // chains whose summary covers their newest mail with text
  std::int64_t with_summary = 0;       // chains with any summary
  bool waiting_for_unlock = false;
  // For a connected mailbox only, like waiting_for_unlock:
  // mailboxes.last_attempt_at; what made the last read fail
  // (mailboxes.last_failure, or for a read by an earlier program that kept
  // only mailboxes.last_trouble, that); and what a read that went through
  // left waiting (mailboxes.last_partial), with whether message text was
  // among it. Texts are none when empty.
  std::optional<std::string> last_attempt_at;
  std::optional<std::string> last_trouble;
  std::optional<std::string> last_partial;
  bool text_waits = false;
  std::string measured_at;  // exactly as the caller gave it

  friend bool operator==(const MailProgress&, const MailProgress&) = default;
};

// {"done","total","waiting","lastHour","lastAt"} and {"account","address",
// "downloaded","withText","read","summarised","withSummary",
// "waitingForUnlock","lastAttemptAt","lastTrouble","lastPartial","textWaits",
// "measuredAt"}, every key present, absent text as null.
void to_json(text::Json& j, const StageProgress& p);
void to_json(text::Json& j, const MailProgress& p);

// Measures the scope's mail at `measured_at`, RFC 3339 with any offset; the
// hour window starts 3,600 s before it, in UTC. A text that does not parse
// fails with sentence::kNotAnInstant. With no account in scope, answers zeros
// without taking the lock. The figures are read under one hold of the lock,
// after the scope's own.
[[nodiscard]] Result<MailProgress> mail_progress(Store& store, std::string_view measured_at);

}  // namespace ovel::store
