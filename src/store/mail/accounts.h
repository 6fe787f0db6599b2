// Mail accounts (the IMAP and Microsoft Graph mailboxes connected on this
// computer), the account scope that most reads of the index are limited to,
// and the consent rows of sources that are neither mail accounts nor the
// cloud service (WhatsApp).
//
// The hosted mailbox of the cloud service is not a mail account: its mail is
// filed under the signed-in cloud account's id (the setting account.id).
// Every field is stored and returned exactly as given; nothing here trims,
// lower-cases or validates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// One row of mail_accounts, fields in column order.
struct MailAccount {
  std::string id;                       // also the `account` of this mailbox's messages
  std::string provider;                 // "imap" or "graph"
  std::string address;
  std::optional<std::string> display_name;
  std::string auth_ref;                 // the name of the keyring entry, never the secret
  std::optional<std::string> cursor;    // cursor_json: the mail pass's own resume point
  std::string created_at;
  std::optional<std::string> last_sync_at;
  std::optional<std::string> imap_server;  // JSON of the saved IMAP server settings

  friend bool operator==(const MailAccount&, const MailAccount&) = default;
};

// The column list every read of MailAccount selects, in this order.
inline constexpr std::string_view kMailAccountColumns =
    "id, provider, address, display_name, auth_ref, cursor_json, created_at, last_sync_at, imap_server";

// Reads the current row of a statement that selected kMailAccountColumns
// first. A NULL in a required column (which the schema rules out) fails.
[[nodiscard]] Result<MailAccount> read_mail_account(const Stmt& row);

// Inserts the account and, in the same transaction, moves the mailboxes'
// change mark (below). An id that exists already fails on the primary key;
// every failure is "cannot store mail account {address}: {SQLite text}".
[[nodiscard]] Status add_mail_account(Store& store, const MailAccount& account);
// Every account, oldest created_at first; equal stamps in SQLite's order.
[[nodiscard]] Result<std::vector<MailAccount>> list_mail_accounts(Store& store);
// Removes the account's row and its spam mirror, and with `with_messages`
// its messages and their chains too (the full-text index follows); answers
// the number of messages deleted (0 without). Obligations, eras and the
// keyring entry are not touched. The deletes run in one transaction: a
// failure part-way leaves everything as it was. Deleted
// mail is then compacted out of the file as forgetting does
// (compact_after_forgetting), so that its text survives in no full-text
// segment, free page or write-ahead log frame.
[[nodiscard]] Result<std::uint64_t> remove_mail_account(Store& store, std::string_view id, bool with_messages);
// Whether the account still has its row: the mail pass asks before each
// stage that writes, so that a mailbox disconnected mid-pass gets nothing more.
[[nodiscard]] Result<bool> mail_account_connected(Store& store, std::string_view id);
// The mailboxes' change mark, mailboxes.changed_at: the instant (now_iso)
// at which a mailbox was last connected or last brought its first mail into
// the index; none before either ever happened. The background passes that
// read mail keep the mark their last run started from: a run that started
// from another one worked over mail that has changed since (no mailbox yet,
// or one whose mail had not come in), so its outcome is not the current
// state and the pass is due again.
[[nodiscard]] Result<std::optional<std::string>> mailboxes_changed_at(Store& store);
[[nodiscard]] Status mark_mailboxes_changed(Store& store);
// Whether the index holds any message of the account.
[[nodiscard]] Result<bool> account_has_mail(Store& store, std::string_view id);
// Replace cursor_json / last_sync_at. An id without a row changes nothing.
[[nodiscard]] Status set_mail_cursor(Store& store, std::string_view id, std::string_view cursor,
                                     std::stop_token stop = {});
[[nodiscard]] Status touch_mail_sync(Store& store, std::string_view id, std::string_view at, std::stop_token stop = {});

// The account scope: the oldest connected mail account (ties on created_at
// go to the id that sorts first); else account_id(). A second account never
// becomes the scope while the first exists. The Store form reads in a hold
// of its own, so it is not atomic with a read that uses it; scoped reads
// resolve the scope on their own reader (mail/scoped.h).
[[nodiscard]] Result<std::optional<std::string>> mail_account(Store& store);
[[nodiscard]] Result<std::optional<std::string>> mail_account(Conn& conn);
// The fallback scope: account.id when present (even empty); else the account
// of the most recently inserted message that has a non-empty one; else none.
[[nodiscard]] Result<std::optional<std::string>> account_id(Store& store);
[[nodiscard]] Result<std::optional<std::string>> account_id(Conn& conn);

// Turns a source on or off. The first opt-in ever is kept in opted_in_at
// through every later revoke and opt-in; revoked_at holds the last revoke.
[[nodiscard]] Status set_integration(Store& store, std::string_view id, bool enabled);
// False when the source was never set.
[[nodiscard]] Result<bool> integration_enabled(Store& store, std::string_view id);
[[nodiscard]] Result<std::optional<std::string>> integration_opted_in_at(Store& store, std::string_view id);

}  // namespace ovel::store
