// Definitions of the mail tables: messages and their full-text index,
// conversation chains, the settings table, connected mailboxes, source
// consents, WhatsApp messages and the spam-folder mirror.
//
// Each constant is one statement or a short script of CREATE ... IF NOT EXISTS
// statements, run by the migration (schema/migrate.cpp) in the order it
// lists. Columns that later versions added are not in the CREATE TABLE: the
// migration adds them with ALTER TABLE, on new and old databases alike, so
// that they always follow the created columns in the same order. Indexes over
// added columns are made by the migration step that adds the column, never by
// the batches that run at every open against databases that may predate it.
#pragma once

#include <string_view>

namespace ovel::store::schema {

inline constexpr std::string_view kMessages = R"sql(
CREATE TABLE IF NOT EXISTS messages (
  rowid             INTEGER PRIMARY KEY,
  id                TEXT NOT NULL UNIQUE,
  account           TEXT NOT NULL,
  thread_id         TEXT NOT NULL,
  chain_id          TEXT,
  subject           TEXT,
  from_email        TEXT NOT NULL,
  from_name         TEXT,
  to_emails         TEXT,
  cc_emails         TEXT,
  received_at       TEXT NOT NULL,
  snippet           TEXT,
  body              TEXT,
  body_stored_at    TEXT,
  server_body_state TEXT,
  body_purged_at    TEXT,
  detail_fetched_at TEXT,
  is_read           INTEGER NOT NULL DEFAULT 0,
  is_starred        INTEGER NOT NULL DEFAULT 0,
  has_attachments   INTEGER NOT NULL DEFAULT 0,
  importance        REAL,
  intent            TEXT,
  urgency           TEXT,
  needs_reply       INTEGER,
  analysis_summary  TEXT,
  first_seen_at     TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_by_time ON messages(received_at DESC);
CREATE INDEX IF NOT EXISTS messages_by_chain ON messages(chain_id, received_at);
CREATE INDEX IF NOT EXISTS messages_by_sender ON messages(from_email, received_at DESC);
CREATE INDEX IF NOT EXISTS messages_by_account ON messages(account);
CREATE INDEX IF NOT EXISTS messages_wanting_body ON messages(received_at)
  WHERE body IS NULL AND detail_fetched_at IS NULL;
)sql";

// The indexes of `messages` that the rebuild below version 22 drops and makes
// again, one statement each, in the order the rebuild runs them.
inline constexpr std::string_view kMessagesRebuildDrops[] = {
    "DROP INDEX IF EXISTS messages_by_thread",
    "DROP INDEX IF EXISTS messages_by_flags",
    "DROP INDEX IF EXISTS messages_unread",
    "DROP INDEX IF EXISTS messages_starred",
    "DROP INDEX IF EXISTS messages_by_class",
    "DROP INDEX IF EXISTS messages_by_time_direction",
    "DROP INDEX IF EXISTS messages_by_sender_class",
    "DROP INDEX IF EXISTS messages_with_attachments",
};
inline constexpr std::string_view kMessagesRebuildCreates[] = {
    "CREATE INDEX IF NOT EXISTS messages_by_thread ON messages("
    "thread_id, received_at, direction, needs_reply, noise_class, from_email, id, account)",
    "CREATE INDEX IF NOT EXISTS messages_unread ON messages(account, id) WHERE is_read = 0",
    "CREATE INDEX IF NOT EXISTS messages_starred ON messages(account) WHERE is_starred = 1",
    "CREATE INDEX IF NOT EXISTS messages_by_class ON messages(account, noise_class)",
    "CREATE INDEX IF NOT EXISTS messages_by_time_direction ON messages("
    "received_at, direction, from_email, noise_class, account)",
    "CREATE INDEX IF NOT EXISTS messages_by_sender_class ON messages("
    "from_email, direction, noise_class, received_at, from_name, account)",
    "CREATE INDEX IF NOT EXISTS messages_with_body ON messages(server_body_state) "
    "WHERE body IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS messages_with_attachments ON messages("
    "received_at, from_email, account) WHERE has_attachments = 1",
};

// Made at every open, each on its own (a database without the columns skips it).
inline constexpr std::string_view kMessagesFetched =
    "CREATE INDEX IF NOT EXISTS messages_fetched ON messages(account, detail_fetched_at)";
inline constexpr std::string_view kMessagesTextByAccount =
    "CREATE INDEX IF NOT EXISTS messages_text_by_account ON messages(account) "
    "WHERE COALESCE(body, snippet) IS NOT NULL";
inline constexpr std::string_view kMessagesTextByChain =
    "CREATE INDEX IF NOT EXISTS messages_text_by_chain ON messages(chain_id, noise_class, received_at) "
    "WHERE COALESCE(body, snippet) IS NOT NULL";
inline constexpr std::string_view kMessagesBulkHuman =
    "CREATE INDEX IF NOT EXISTS messages_bulk_human ON messages(bulk) "
    "WHERE bulk > 0 AND noise_class = 'human'";

// The mail still waiting for its noise class or direction, newest last, so
// that the classification after a pass finds it without walking every
// message of the index. Made at every open, after the older steps.
inline constexpr std::string_view kMessagesUnclassified =
    "CREATE INDEX IF NOT EXISTS messages_unclassified ON messages(received_at) "
    "WHERE noise_class IS NULL OR direction IS NULL";

// The mailbox pages and the newest-mail reads of one account: the account's
// mail in page order, with every column a page filter tests, so that a page
// walks this index alone and stops after its limit, however selective the
// filter, instead of sorting all the account's mail.
inline constexpr std::string_view kMessagesByAccountTime =
    "CREATE INDEX IF NOT EXISTS messages_by_account_time ON messages("
    "account, received_at DESC, id DESC, is_read, is_starred, has_attachments, noise_class, direction, "
    "gmail_category)";
// The same for the pages cut by one noise class (a class filter, or the
// people, alerts and calendar mailboxes) and for the starred ones: a page
// walks only that class's mail, or only the starred mail, in page order, so
// that a rare combination of filters ("calendar, unread, starred") reads a
// share of the mailbox rather than all of it before it has its page. Made at
// every open, after the older steps.
inline constexpr std::string_view kMessagesByClassTime =
    "CREATE INDEX IF NOT EXISTS messages_by_class_time ON messages("
    "account, noise_class, received_at DESC, id DESC, is_read, is_starred, has_attachments, direction, "
    "gmail_category)";
inline constexpr std::string_view kMessagesStarredByTime =
    "CREATE INDEX IF NOT EXISTS messages_starred_by_time ON messages("
    "account, received_at DESC, id DESC, is_read, has_attachments, noise_class, direction, gmail_category) "
    "WHERE is_starred = 1";
// The mail without analysis, counted by the mailbox size without reading
// every row of the table.
inline constexpr std::string_view kMessagesUnanalysed =
    "CREATE INDEX IF NOT EXISTS messages_unanalysed ON messages(account) "
    "WHERE intent IS NULL AND urgency IS NULL AND needs_reply IS NULL";

// A sender's mail by address as the readers compare it, spaces trimmed and
// ASCII letters folded ("lower(trim(from_email)) = lower(trim(?))"), in time
// order, so that a search for a sender's later mail reads only that
// sender's rows of the window. Made at every open, after the older steps.
inline constexpr std::string_view kMessagesBySenderAddress =
    "CREATE INDEX IF NOT EXISTS messages_by_sender_address ON messages(lower(trim(from_email)), received_at)";
// The founder's own sending addresses as the owner's fallback reads them
// (senders of sent mail, trimmed and ASCII-folded): the sent rows only, each
// with its stored address, so that the few distinct addresses are read off
// this index rather than by fetching every sent message. Made at every open,
// after the older steps.
inline constexpr std::string_view kMessagesSentBySender =
    "CREATE INDEX IF NOT EXISTS messages_sent_by_sender ON messages(lower(trim(from_email)), from_email) "
    "WHERE direction IN ('out', 'outbound')";
// "Sent from the address ?1", as LOWER(from_email) = LOWER(?1) asks it, in a
// form that reads through messages_by_sender_address: trimming and ASCII
// folding commute, so the first term follows from the second and only names
// the index's expression for the planner.
inline constexpr std::string_view kFromAddressIs =
    "(lower(trim(from_email)) = lower(trim(?1)) AND LOWER(from_email) = LOWER(?1))";

// Made by the steps below versions 26 and 28.
inline constexpr std::string_view kMessagesSent =
    "CREATE INDEX IF NOT EXISTS messages_sent ON messages(direction) "
    "WHERE direction IN ('out', 'outbound')";
inline constexpr std::string_view kMessagesByMailbox =
    "CREATE INDEX IF NOT EXISTS messages_by_mailbox ON messages("
    "account, gmail_category, direction, noise_class, is_read, is_starred, id)";
inline constexpr std::string_view kMessagesByTab =
    "CREATE INDEX IF NOT EXISTS messages_by_tab ON messages("
    "account, gmail_category, received_at DESC, id DESC)";

// The mail counted by the groups the mailbox badges and facets are made of:
// one row per account and stored values of the five grouping columns, with
// the number of messages that hold them, kept by the triggers below as mail
// is written, so that the counts read a few hundred rows where counting
// every message read ~100k index entries. The values are copied as
// `messages` stores them (NULLs, a damaged flag, a blob) under the same
// column types, and matched with IS, so NULLs find their row as any value
// does and a key is never held twice; a group whose last message goes
// leaves no row. Made at every open, and filled afresh from `messages`
// (migrate.cpp, keep_mailbox_groups) whenever the table or a trigger is
// missing or its total disagrees with the messages, as after a file that a
// program without them wrote.
// 1 while the table and its three triggers are all there.
inline constexpr std::string_view kMailboxGroupsPresent =
    "SELECT COUNT(*) = 4 FROM sqlite_master WHERE name IN "
    "('mailbox_groups', 'mailbox_groups_insert', 'mailbox_groups_delete', 'mailbox_groups_update')";
inline constexpr std::string_view kMailboxGroupsDrop =
    "DROP TRIGGER IF EXISTS mailbox_groups_insert; DROP TRIGGER IF EXISTS mailbox_groups_delete; "
    "DROP TRIGGER IF EXISTS mailbox_groups_update; DROP TABLE IF EXISTS mailbox_groups;";
inline constexpr std::string_view kMailboxGroups = R"sql(
CREATE TABLE IF NOT EXISTS mailbox_groups (
  account        TEXT,
  gmail_category TEXT,
  direction      TEXT,
  noise_class    TEXT,
  is_read        INTEGER,
  is_starred     INTEGER,
  n              INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS mailbox_groups_by_key ON mailbox_groups(
  account, gmail_category, direction, noise_class, is_read, is_starred);
)sql";
// The triggers, with {join} and {leave} standing for the statements below
// (migrate.cpp writes them in): a message joins its group on insert, leaves
// it on delete, and on an update that changes a grouping column leaves the
// old group and joins the new.
inline constexpr std::string_view kMailboxGroupsTriggers = R"sql(
CREATE TRIGGER IF NOT EXISTS mailbox_groups_insert AFTER INSERT ON messages BEGIN {join} END;
CREATE TRIGGER IF NOT EXISTS mailbox_groups_delete AFTER DELETE ON messages BEGIN {leave} END;
CREATE TRIGGER IF NOT EXISTS mailbox_groups_update
AFTER UPDATE OF account, gmail_category, direction, noise_class, is_read, is_starred ON messages
WHEN old.account IS NOT new.account OR old.gmail_category IS NOT new.gmail_category
  OR old.direction IS NOT new.direction OR old.noise_class IS NOT new.noise_class
  OR old.is_read IS NOT new.is_read OR old.is_starred IS NOT new.is_starred
BEGIN {leave} {join} END;
)sql";
// The group of the message `{0}` (new or old), matched with IS.
inline constexpr std::string_view kMailboxGroupsKey =
    "account IS {0}.account AND gmail_category IS {0}.gmail_category AND direction IS {0}.direction"
    " AND noise_class IS {0}.noise_class AND is_read IS {0}.is_read AND is_starred IS {0}.is_starred";
// {key} is the new message's group.
inline constexpr std::string_view kMailboxGroupsJoin =
    "INSERT INTO mailbox_groups (account, gmail_category, direction, noise_class, is_read, is_starred, n)"
    " SELECT new.account, new.gmail_category, new.direction, new.noise_class, new.is_read, new.is_starred, 0"
    " WHERE NOT EXISTS (SELECT 1 FROM mailbox_groups WHERE {key});"
    " UPDATE mailbox_groups SET n = n + 1 WHERE {key};";
// {key} is the old message's group.
inline constexpr std::string_view kMailboxGroupsLeave =
    "UPDATE mailbox_groups SET n = n - 1 WHERE {key};"
    " DELETE FROM mailbox_groups WHERE n <= 0 AND {key};";
// The groups as the messages hold them, to fill the table afresh.
inline constexpr std::string_view kMailboxGroupsFill =
    "INSERT INTO mailbox_groups (account, gmail_category, direction, noise_class, is_read, is_starred, n) "
    "SELECT account, gmail_category, direction, noise_class, is_read, is_starred, COUNT(*) FROM messages "
    "GROUP BY account, gmail_category, direction, noise_class, is_read, is_starred";

// External-content FTS5 index over five columns of `messages`, keyed by its
// rowid. The index keeps no copy of the text, so the triggers must hand the
// 'delete' command exactly the values that were indexed: the old row's.
inline constexpr std::string_view kMessagesFts = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(
  subject, body, snippet, from_name, from_email,
  content='messages', content_rowid='rowid',
  tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER IF NOT EXISTS messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts(rowid, subject, body, snippet, from_name, from_email)
  VALUES (new.rowid, new.subject, new.body, new.snippet, new.from_name, new.from_email);
END;
CREATE TRIGGER IF NOT EXISTS messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, body, snippet, from_name, from_email)
  VALUES ('delete', old.rowid, old.subject, old.body, old.snippet, old.from_name, old.from_email);
END;
CREATE TRIGGER IF NOT EXISTS messages_fts_update
AFTER UPDATE OF subject, body, snippet, from_name, from_email ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, body, snippet, from_name, from_email)
  VALUES ('delete', old.rowid, old.subject, old.body, old.snippet, old.from_name, old.from_email);
  INSERT INTO messages_fts(rowid, subject, body, snippet, from_name, from_email)
  VALUES (new.rowid, new.subject, new.body, new.snippet, new.from_name, new.from_email);
END;
)sql";

// The narrow update trigger as the every-open repair writes it over a wide
// one: the same definition without IF NOT EXISTS. Its stored text must keep
// the words UPDATE OF, which is what the repair looks for.
inline constexpr std::string_view kFtsUpdateTrigger = R"sql(
CREATE TRIGGER messages_fts_update
AFTER UPDATE OF subject, body, snippet, from_name, from_email ON messages BEGIN
  INSERT INTO messages_fts(messages_fts, rowid, subject, body, snippet, from_name, from_email)
  VALUES ('delete', old.rowid, old.subject, old.body, old.snippet, old.from_name, old.from_email);
  INSERT INTO messages_fts(rowid, subject, body, snippet, from_name, from_email)
  VALUES (new.rowid, new.subject, new.body, new.snippet, new.from_name, new.from_email);
END;
)sql";

// The mailbox pages' change mark: a count in sync_state that every change
// to what a page shows moves (a message added or deleted, or one of the
// columns a row, a mailbox or a search reads changed value), whichever
// writer made it. The window reads it before it reads its pages again, so
// that a background pass that changed nothing costs it no reread. A listing
// that upserts rows it already holds writes the same values again and moves
// nothing. Made at every open after the late columns it names, and kept up
// by any program that opens the file, whatever its version.
inline constexpr std::string_view kMessagesChangeMark = R"sql(
CREATE TRIGGER IF NOT EXISTS messages_mark_insert AFTER INSERT ON messages BEGIN
  INSERT INTO sync_state (key, value, updated_at)
  VALUES ('messages.changed', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1, updated_at = excluded.updated_at;
END;
CREATE TRIGGER IF NOT EXISTS messages_mark_delete AFTER DELETE ON messages BEGIN
  INSERT INTO sync_state (key, value, updated_at)
  VALUES ('messages.changed', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1, updated_at = excluded.updated_at;
END;
CREATE TRIGGER IF NOT EXISTS messages_mark_update
AFTER UPDATE OF account, thread_id, subject, from_email, from_name, received_at, snippet, body, is_read,
  is_starred, has_attachments, importance, intent, urgency, needs_reply, direction, noise_class, gmail_category
ON messages
WHEN OLD.account IS NOT NEW.account OR OLD.thread_id IS NOT NEW.thread_id OR OLD.subject IS NOT NEW.subject
  OR OLD.from_email IS NOT NEW.from_email OR OLD.from_name IS NOT NEW.from_name
  OR OLD.received_at IS NOT NEW.received_at OR OLD.snippet IS NOT NEW.snippet OR OLD.body IS NOT NEW.body
  OR OLD.is_read IS NOT NEW.is_read OR OLD.is_starred IS NOT NEW.is_starred
  OR OLD.has_attachments IS NOT NEW.has_attachments OR OLD.importance IS NOT NEW.importance
  OR OLD.intent IS NOT NEW.intent OR OLD.urgency IS NOT NEW.urgency OR OLD.needs_reply IS NOT NEW.needs_reply
  OR OLD.direction IS NOT NEW.direction OR OLD.noise_class IS NOT NEW.noise_class
  OR OLD.gmail_category IS NOT NEW.gmail_category
BEGIN
  INSERT INTO sync_state (key, value, updated_at)
  VALUES ('messages.changed', '1', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
  ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1, updated_at = excluded.updated_at;
END;
)sql";

inline constexpr std::string_view kChains = R"sql(
CREATE TABLE IF NOT EXISTS chains (
  id                 TEXT PRIMARY KEY,
  account            TEXT NOT NULL,
  key                TEXT NOT NULL,
  title              TEXT,
  message_count      INTEGER NOT NULL DEFAULT 0,
  first_message_at   TEXT,
  last_message_at    TEXT,
  summary            TEXT,
  summary_through_at TEXT,
  summary_model      TEXT,
  summary_updated_at TEXT,
  summarised_count   INTEGER
);
CREATE INDEX IF NOT EXISTS chains_by_time ON chains(last_message_at DESC);
)sql";

inline constexpr std::string_view kSyncState = R"sql(
CREATE TABLE IF NOT EXISTS sync_state (
  key        TEXT PRIMARY KEY,
  value      TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

inline constexpr std::string_view kMailAccounts = R"sql(
CREATE TABLE IF NOT EXISTS mail_accounts (
  id           TEXT PRIMARY KEY,
  provider     TEXT NOT NULL,
  address      TEXT NOT NULL,
  display_name TEXT,
  auth_ref     TEXT NOT NULL,
  cursor_json  TEXT,
  created_at   TEXT NOT NULL,
  last_sync_at TEXT
);
)sql";

inline constexpr std::string_view kIntegrations = R"sql(
CREATE TABLE IF NOT EXISTS integrations (
  id          TEXT PRIMARY KEY,
  enabled     INTEGER NOT NULL DEFAULT 0,
  opted_in_at TEXT,
  revoked_at  TEXT
);
)sql";

inline constexpr std::string_view kWaMessages = R"sql(
CREATE TABLE IF NOT EXISTS wa_messages (
  rowid         INTEGER PRIMARY KEY,
  id            TEXT NOT NULL,
  session_jid   TEXT NOT NULL,
  session_kind  TEXT NOT NULL,
  session_name  TEXT,
  chain_id      TEXT NOT NULL,
  sender_jid    TEXT,
  sender_name   TEXT,
  is_from_me    INTEGER NOT NULL,
  sent_at       TEXT NOT NULL,
  msg_type      INTEGER NOT NULL,
  text          TEXT,
  first_seen_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS wa_messages_identity ON wa_messages(session_jid, id);
CREATE INDEX IF NOT EXISTS wa_messages_by_chain ON wa_messages(chain_id, sent_at);
CREATE INDEX IF NOT EXISTS wa_messages_by_time ON wa_messages(sent_at DESC);
)sql";

inline constexpr std::string_view kSpamMessages = R"sql(
CREATE TABLE IF NOT EXISTS spam_messages (
  id              TEXT PRIMARY KEY,
  account         TEXT NOT NULL,
  thread_id       TEXT,
  subject         TEXT,
  from_email      TEXT NOT NULL,
  from_name       TEXT,
  received_at     TEXT NOT NULL,
  snippet         TEXT,
  is_read         INTEGER NOT NULL DEFAULT 0,
  has_attachments INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS spam_messages_by_time ON spam_messages(account, received_at DESC, id DESC);
)sql";

}  // namespace ovel::store::schema
