// Mail accounts, the account scope and integrations (see accounts.h).
#include "store/mail/accounts.h"

#include <fmt/format.h>

#include "store/keys.h"
#include "store/mail/forget.h"
#include "store/sentences.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

// Indexed by the column positions that read_mail_account uses, so the order must match the select
// list. A NULL in column 4 is reported as "mail_accounts.auth_ref is NULL".
constexpr std::string_view kColumnNames[] = {"id",         "provider",     "address",
                                             "display_name", "auth_ref",   "cursor_json",
                                             "created_at", "last_sync_at", "imap_server"};

// Turns a NULL in a column that must have a value into an error naming that column. The index must
// be within kColumnNames.
Result<std::string> required(const Stmt& row, int col) {
  auto value = row.text(col);
  if (!value) return fail(fmt::format("mail_accounts.{} is NULL", kColumnNames[col]));
  return std::move(*value);
}

}  // namespace

// Reads by position, so the row must come from a select of kMailAccountColumns with nothing before
// it.
Result<MailAccount> read_mail_account(const Stmt& row) {
  MailAccount a;
  // These five columns must be present, and the first NULL among them fails the whole row. The
  // four read after the loop may be NULL and then stay empty in the result.
  for (auto [col, field] : {std::pair{0, &a.id}, {1, &a.provider}, {2, &a.address}, {4, &a.auth_ref},
                            {6, &a.created_at}}) {
    auto value = required(row, col);
    if (!value) return fail(value.error());
    *field = std::move(*value);
  }
  a.display_name = row.text(3);
  a.cursor = row.text(5);
  a.last_sync_at = row.text(7);
  a.imap_server = row.text(8);
  return a;
}

// The account row and the mark that the mailboxes changed are committed in one transaction, so
// neither can be seen without the other.
Status add_mail_account(Store& store, const MailAccount& a) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // Puts the address into every failure from here on. A failure to get the lock has already
  // returned with its own text.
  const auto cannot = [&](const std::string& why) {
    return fail(fmt::format(sentence::kCannotStoreMailAccount, a.address, why));
  };
  auto tx = Tx::write(conn);
  if (!tx) return cannot(tx.error());
  // Nine values are bound in the order of kMailAccountColumns, so a column added there needs a
  // placeholder and an argument here.
  auto n = conn.run(fmt::format("INSERT INTO mail_accounts ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                kMailAccountColumns),
                    a.id, a.provider, a.address, a.display_name, a.auth_ref, a.cursor, a.created_at, a.last_sync_at,
                    a.imap_server);
  if (!n) return cannot(n.error());
  const std::string now = now_iso();
  if (auto marked = write_state(conn, key::kMailboxesChangedAt, now, now); !marked) return cannot(marked.error());
  if (auto done = tx->commit(); !done) return cannot(done.error());
  return {};
}

// One account that cannot be read fails the whole list; no partial list is answered.
Result<std::vector<MailAccount>> list_mail_accounts(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(fmt::format("SELECT {} FROM mail_accounts ORDER BY created_at ASC", kMailAccountColumns));
  if (!st) return fail(st.error());
  std::vector<MailAccount> out;
  auto walked = st->rows([&](const Stmt& row) -> Status {
    auto a = read_mail_account(row);
    if (!a) return fail(a.error());
    out.push_back(std::move(*a));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// Without with_messages the mail and its chains stay, while the account row, its spam records and
// its two state entries go in either case. The answer counts deleted messages only, so it is then
// 0.
Result<std::uint64_t> remove_mail_account(Store& store, std::string_view id, bool with_messages) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  std::uint64_t deleted = 0;
  // All or nothing: a removal cut off half-way must not leave chains whose
  // titles are the mail's subjects, nor an account without its mail.
  {
    auto tx = Tx::write(conn);
    if (!tx) return fail(tx.error());
    if (with_messages) {
      auto n = conn.run("DELETE FROM messages WHERE account = ?1", id);
      if (!n) return fail(n.error());
      deleted = static_cast<std::uint64_t>(*n);
      // The chains of that mail: their titles are its subjects, their
      // summaries its text, and no chain row outlives its messages.
      if (auto chains = conn.run("DELETE FROM chains WHERE account = ?1", id); !chains) return fail(chains.error());
    }
    // Runs whatever with_messages says: both statements take the account id as their only
    // parameter.
    for (std::string_view sql :
         {"DELETE FROM spam_messages WHERE account = ?1", "DELETE FROM mail_accounts WHERE id = ?1"}) {
      auto n = conn.run(sql, id);
      if (!n) return fail(n.error());
    }
    // What its passes left out and failed to fetch goes with the account.
    for (const std::string& key : {key::mail_skipped(id), key::mail_body_tries(id)})
      if (auto s = delete_state(conn, key); !s) return fail(s.error());
    // The block ends right after this commit, which closes the transaction before compaction
    // starts; the writer's lock is still held.
    if (auto done = tx->commit(); !done) return fail(done.error());
  }
  // Compaction cannot run inside a transaction; the removal is whole by now.
  if (with_messages) {
    // A failure here is answered as an error although the deletions are already committed. Calling
    // again would then find no messages left and count 0.
    if (auto s = compact_after_forgetting(conn); !s) return fail(s.error());
  }
  return deleted;
}

// Only asks whether the account has a row, not whether it has ever synced.
Result<bool> mail_account_connected(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto row = reader->conn().scalar<std::int64_t>("SELECT 1 FROM mail_accounts WHERE id = ?1", id);
  if (!row) return fail(row.error());
  return row->has_value();
}

Result<std::optional<std::string>> mailboxes_changed_at(Store& store) {
  return sync_get(store, key::kMailboxesChangedAt);
}

// Moves the same mark that add_mail_account sets inside its own transaction.
Status mark_mailboxes_changed(Store& store) { return sync_set(store, key::kMailboxesChangedAt, now_iso()); }

Result<bool> account_has_mail(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  // EXISTS stops at the first matching message and answers 0 or 1, so the cost does not grow with
  // the mailbox.
  auto any = reader->conn().scalar<std::int64_t>("SELECT EXISTS (SELECT 1 FROM messages WHERE account = ?1)", id);
  if (!any) return fail(any.error());
  return any->value_or(0) != 0;
}

// An id with no row updates nothing and still answers success, so the caller cannot learn from
// this whether the account exists.
Status set_mail_cursor(Store& store, std::string_view id, std::string_view cursor, std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run("UPDATE mail_accounts SET cursor_json = ?2 WHERE id = ?1", id, cursor);
  if (!n) return fail(n.error());
  return {};
}

// Stores the time the caller gives, not the time of the call. As with the cursor, an unknown id is
// no error.
Status touch_mail_sync(Store& store, std::string_view id, std::string_view at, std::stop_token stop) {
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run("UPDATE mail_accounts SET last_sync_at = ?2 WHERE id = ?1", id, at);
  if (!n) return fail(n.error());
  return {};
}

// Opens one reader for the whole lookup, so the accounts, the signed-in state and the messages are
// all read through the same connection.
Result<std::optional<std::string>> mail_account(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return mail_account(reader->conn());
}

Result<std::optional<std::string>> mail_account(Conn& conn) {
  // The earliest created account wins, and the id settles ties: of "b" and "a" created at the same
  // instant, "a" is chosen every time.
  auto first = conn.scalar<std::string>("SELECT id FROM mail_accounts ORDER BY created_at ASC, id ASC LIMIT 1");
  if (!first) return fail(first.error());
  if (*first) return *first;
  // Reached only when no mail account is stored.
  return account_id(conn);
}

Result<std::optional<std::string>> account_id(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return account_id(reader->conn());
}

// The signed-in account comes first. Without one, the account of the message with the highest
// rowid is used, passing over messages whose account is empty. None when neither gives an answer.
Result<std::optional<std::string>> account_id(Conn& conn) {
  auto signed_in = read_state(conn, key::kAccountId);
  if (!signed_in) return fail(signed_in.error());
  if (*signed_in) return *signed_in;
  return conn.scalar<std::string>("SELECT account FROM messages WHERE account <> '' ORDER BY rowid DESC LIMIT 1");
}

// Switched on at T1, off at T2 and on again at T3, a row ends enabled with opted_in_at T1 and
// revoked_at T2; another switch-off at T4 moves only revoked_at. A row first created as off has no
// opt-in time until it is first enabled.
Status set_integration(Store& store, std::string_view id, bool enabled) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  // ?3 is now; a new row's opted_in_at and revoked_at follow the flag, and an
  // existing row keeps the first opt-in ever and the last revoke.
  auto n = guard->conn().run(
      "INSERT INTO integrations (id, enabled, opted_in_at, revoked_at) "
      "VALUES (?1, ?2, CASE WHEN ?2 = 1 THEN ?3 END, CASE WHEN ?2 = 1 THEN NULL ELSE ?3 END) "
      "ON CONFLICT(id) DO UPDATE SET enabled = excluded.enabled, "
      "opted_in_at = COALESCE(integrations.opted_in_at, excluded.opted_in_at), "
      "revoked_at = CASE WHEN excluded.enabled = 1 THEN integrations.revoked_at ELSE excluded.revoked_at END",
      id, enabled, now_iso());
  if (!n) return fail(n.error());
  return {};
}

// An integration with no row counts as off.
Result<bool> integration_enabled(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto enabled = reader->conn().scalar<std::int64_t>("SELECT enabled FROM integrations WHERE id = ?1", id);
  if (!enabled) return fail(enabled.error());
  return enabled->value_or(0) != 0;
}

// The time survives a later revoke, so a value here does not mean the integration is on;
// integration_enabled answers that.
Result<std::optional<std::string>> integration_opted_in_at(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return reader->conn().scalar<std::string>("SELECT opted_in_at FROM integrations WHERE id = ?1", id);
}

}  // namespace ovel::store
