// The settings keys (rows of `sync_state`) that the store's own operations
// read or write, or that more than one subsystem shares. Keys that only one
// other subsystem uses are kept with it; all of them share the table and the
// operations of settings.h.
#pragma once

#include <string>
#include <string_view>

namespace ovel::store::key {

inline constexpr std::string_view kAccountId = "account.id";
inline constexpr std::string_view kOwnerEmails = "owner.emails";
inline constexpr std::string_view kOwnerAliases = "owner.aliases";
inline constexpr std::string_view kMailboxesLastTrouble = "mailboxes.last_trouble";
// Of the last sweep's troubles: those of reads that failed, and those of
// steps that failed alone in a read that went through (a body, the flag or
// list-mark refresh) with their step tags joined by ",": what it left waiting.
inline constexpr std::string_view kMailboxesLastFailure = "mailboxes.last_failure";
inline constexpr std::string_view kMailboxesLastPartial = "mailboxes.last_partial";
inline constexpr std::string_view kMailboxesLastPartialSteps = "mailboxes.last_partial_steps";
inline constexpr std::string_view kMailboxesLastAttemptAt = "mailboxes.last_attempt_at";
inline constexpr std::string_view kMailboxesChangedAt = "mailboxes.changed_at";
// The mailbox pages' change mark, a count the triggers of
// schema::kMessagesChangeMark move (never written by a caller).
inline constexpr std::string_view kMessagesChanged = "messages.changed";
// The hosted mailbox's last read (written by its pass, read by the brief)
// and its last attempt and trouble.
inline constexpr std::string_view kEmailsLastPassAt = "emails.last_pass_at";
inline constexpr std::string_view kEmailsLastAttemptAt = "emails.last_attempt_at";
inline constexpr std::string_view kEmailsLastTrouble = "emails.last_trouble";
inline constexpr std::string_view kNoiseHumanSwept = "noise.human_swept";
inline constexpr std::string_view kNoiseHumanBodySweptAt = "noise.human_body_swept_at";
inline constexpr std::string_view kNoiseHumanBulkAt = "noise.human_bulk_at";
inline constexpr std::string_view kNoiseAlertsSwept = "noise.alerts_swept";
inline constexpr std::string_view kRoutesFreed = "routes_freed";
// The local mailbox account the chief of staff was seeded under: missing
// before any local seeding, empty text once moved onto the cloud account.
inline constexpr std::string_view kChiefLocalAccount = "agents.cos.local_account";
inline constexpr std::string_view kClaudeBin = "claude_bin";
inline constexpr std::string_view kGlobalClaudeModel = "global_claude_model";
// The trace export's install identifier; forgetting the facts deletes it.
inline constexpr std::string_view kTelemetryInstallId = "telemetry.install_id";

// "mail.flags.{account}": the per-account flag-sweep record of the mail pass.
inline std::string mail_flags(std::string_view account) { return "mail.flags." + std::string(account); }

// "mail.skipped.{account}" and "mail.body_tries.{account}": the messages a
// mail pass left out of the index and its failed body fetches (skipped.h).
inline std::string mail_skipped(std::string_view account) { return "mail.skipped." + std::string(account); }
inline std::string mail_body_tries(std::string_view account) { return "mail.body_tries." + std::string(account); }

// "pass.{name}.{part}" with part one of began, at, said, ok, more, mail_seen,
// mail_read (and the scheduler's own: caught_up, silent_model, same_failures).
inline std::string pass(std::string_view name, std::string_view part) {
  return "pass." + std::string(name) + "." + std::string(part);
}

}  // namespace ovel::store::key
