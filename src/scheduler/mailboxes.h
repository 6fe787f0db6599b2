// The sweep over the mailboxes this computer reads directly: every IMAP and
// Microsoft 365 account, one after the other, through the per-account mail
// pass; a failing account never stops the others. The scheduler's mail pass
// runs it without an event sink, the mailbox-sync commands with their
// channel's.
//
// After the accounts: the chief of staff for this machine is made sure of,
// and settings say when the sweep ran and what went wrong or was
// recovered: mailboxes.last_attempt_at (the end time), mailboxes.last_trouble
// (the troubles joined with " · ", "" without any), of those the failed
// reads' (mailboxes.last_failure) and the steps' that failed alone in a read
// that went through (mailboxes.last_partial, and their step tags in
// mailboxes.last_partial_steps), and, only when there was a recovery,
// mailboxes.last_recovery ("{end time} · {recoveries joined}").
//
// An account whose pass brought the index its first mail of that account
// moves the mailboxes' change mark (store::mark_mailboxes_changed), so that
// the passes that read mail run again over it.
//
// Every account's steps run under a process-wide hold of that account, so
// two sweeps (the mail pass and a command) never read one account at once:
// a Microsoft 365 pass renews and rotates its tokens, and the later of two
// overlapping write-backs would store tokens the other had already spent.
//
// A step that fails without ending an account's pass (a body fetch, the
// flag or list-mark refresh, a folder the listing could not read) is a
// trouble of the sweep as well, in the founder's words with the step's
// sentence after them, though the account's report is kept: a read cut off
// in the middle of downloading text is not a clean one, even when the next
// read finishes it. It is a partial read, though, not a failed one, except
// for the folder the listing could not read: its mail was not read at all.
//
// The troubles speak of what the founder knows: a message a step's
// sentence quotes by its id in the index is named by its sender and
// subject instead, and with several mailboxes connected each trouble names
// the mailbox it is about (a sentence that names it already is kept as it
// is).
//
// A stop ends the sweep with "stopped" before the next account, and an
// account whose read the stop cut short has no report and no trouble; the
// settings are then not written.
//
// A sweep given `until` shares the time up to it: each account, when its
// turn comes, gets an equal part of what is left for it and the `legs_after`
// reads the caller runs after the sweep (the hosted mailbox), and its pass
// keeps to that part of its own accord (ingest/pass.h). What one account
// leaves unused goes to those after it, and none can take the time of the
// others.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ingest/deadline.h"
#include "ingest/events.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::scheduler {

// What a sweep hands on, in account order.
struct MailboxSweep {
  std::vector<ingest::SyncReport> reports;  // one per account whose pass completed
  std::vector<std::string> troubles;        // per account that failed, and per step that failed alone
  std::vector<std::string> recoveries;      // every recovered entry of every report
  // Of the troubles, those of reads that failed; and those of steps that
  // failed alone in a read that went through, with their step tags (one per
  // step that failed, in order).
  std::vector<std::string> failures;
  std::vector<std::string> partial;
  std::vector<std::string> partial_steps;

  friend bool operator==(const MailboxSweep&, const MailboxSweep&) = default;
};

// One account's failure: from_pass when its mail pass failed (the pass has
// sent its own trouble event), else it failed before its pass could start.
struct AccountFailure {
  bool from_pass = false;
  std::string message;
};
using AccountResult = std::expected<ingest::SyncReport, AccountFailure>;

struct AccountTrouble {
  std::string step;  // "pass" or "credentials"
  std::string message;

  friend bool operator==(const AccountTrouble&, const AccountTrouble&) = default;
};

// What the sweep does with one account's result: keep the report, or count
// the trouble, and send the event when there is one (only a "credentials"
// trouble carries one: a trouble event with that step and the message).
struct AccountOutcome {
  std::optional<ingest::SyncReport> report;
  std::optional<AccountTrouble> trouble;
  std::optional<ingest::SyncEvent> event;
};
AccountOutcome mail_sync_outcome(AccountResult result);

// The IMAP account: its password from the keychain, its saved server, the
// source the seams make of them, and the mail pass.
AccountResult mail_sync_imap_account(store::Store& store, const store::MailAccount& account,
                                     const ingest::EventSink& sink, std::stop_token stop, ingest::Until until = {});
// The Microsoft 365 account: its tokens from the keychain, the source the
// seams make of them, the mail pass, and then, whatever the pass answered,
// the source's current tokens written back (a failure there is ignored).
AccountResult mail_sync_graph_account(store::Store& store, const store::MailAccount& account,
                                      const ingest::EventSink& sink, std::stop_token stop, ingest::Until until = {});

// The sweep. Fails only when the account list cannot be read (its
// sentence; nothing read, nothing written) or when stopped ("stopped").
[[nodiscard]] Result<MailboxSweep> sync_every_mailbox(store::Store& store, const ingest::EventSink& sink,
                                                     std::stop_token stop = {}, ingest::Until until = {},
                                                     std::size_t legs_after = 0);

}  // namespace ovel::scheduler
