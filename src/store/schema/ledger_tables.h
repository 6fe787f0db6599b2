// Definitions of the tables derived from mail: the obligation ledger with its
// append-only decision log and the extraction record, the eras with their
// evidence and rulings, prepared reply drafts, style exclusions and the record
// of notifications, and the filing table of the task filing step.
//
// The same rules as mail_tables.h: CREATE ... IF NOT EXISTS only, created
// columns only; added columns come from the migration. No table declares a
// foreign key or a CHECK constraint: references are by value and allowed
// values are the writers' business.
#pragma once

#include <string_view>

namespace ovel::store::schema {

// `due_at_source` is created with the table although older databases got it
// from the step below version 14; `addressed` is always added by the step
// below version 4, so it is the last column everywhere.
//
// The ledger's pages walk the entries in ledger order instead of sorting the
// whole ledger (store/ledger/walk.h): the dated ones by due instant, the
// undated ones by first-seen time beside their chains' times. Indexes only,
// made at every open, so an index an older version made is brought up to
// them without a version of their own.
inline constexpr std::string_view kObligations = R"sql(
CREATE TABLE IF NOT EXISTS obligations (
  id                  TEXT PRIMARY KEY,
  account             TEXT NOT NULL,
  chain_id            TEXT NOT NULL,
  action_text         TEXT NOT NULL,
  evidence_quote      TEXT NOT NULL,
  evidence_message_id TEXT NOT NULL,
  owed_by             TEXT NOT NULL,
  ball_in_court       TEXT NOT NULL,
  due_raw             TEXT,
  due_at              TEXT,
  due_at_source       TEXT,
  confidence          REAL NOT NULL,
  first_seen_at       TEXT NOT NULL,
  last_seen_at        TEXT NOT NULL,
  promoted_task_id    TEXT,
  promoted_at         TEXT
);
CREATE INDEX IF NOT EXISTS obligations_by_chain ON obligations(chain_id);
CREATE INDEX IF NOT EXISTS obligations_by_account ON obligations(account, last_seen_at DESC);
CREATE INDEX IF NOT EXISTS obligations_promoted ON obligations(promoted_task_id)
  WHERE promoted_task_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS obligations_by_due ON obligations(account, due_at)
  WHERE due_at IS NOT NULL;
CREATE INDEX IF NOT EXISTS obligations_undated_by_seen ON obligations(account, first_seen_at)
  WHERE due_at IS NULL;
)sql";

// `rowid` is named so that it can break ties between rulings written in the
// same millisecond.
inline constexpr std::string_view kObligationDecisions = R"sql(
CREATE TABLE IF NOT EXISTS obligation_decisions (
  rowid         INTEGER PRIMARY KEY,
  obligation_id TEXT NOT NULL,
  verdict       TEXT NOT NULL,
  source        TEXT NOT NULL,
  note          TEXT,
  housekeeping  INTEGER NOT NULL DEFAULT 0,
  at            TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS obligation_decisions_log ON obligation_decisions(obligation_id, at, rowid);
)sql";

inline constexpr std::string_view kExtractions = R"sql(
CREATE TABLE IF NOT EXISTS extractions (
  rowid          INTEGER PRIMARY KEY,
  account        TEXT NOT NULL,
  chain_id       TEXT NOT NULL,
  action_text    TEXT,
  evidence_quote TEXT,
  accepted       INTEGER NOT NULL,
  guard          TEXT,
  model          TEXT NOT NULL,
  at             TEXT NOT NULL
);
)sql";

inline constexpr std::string_view kExtractionsIndexes = R"sql(
CREATE INDEX IF NOT EXISTS extractions_by_guard ON extractions(guard, at DESC);
CREATE INDEX IF NOT EXISTS extractions_by_chain ON extractions(chain_id, at DESC);
)sql";

inline constexpr std::string_view kNotifications = R"sql(
CREATE TABLE IF NOT EXISTS notifications (
  id          INTEGER PRIMARY KEY,
  at          TEXT NOT NULL,
  kind        TEXT NOT NULL,
  title       TEXT NOT NULL,
  body        TEXT NOT NULL,
  why         TEXT NOT NULL,
  urgent      INTEGER NOT NULL,
  delivery    TEXT NOT NULL,
  target      TEXT NOT NULL,
  message_id  TEXT,
  opened_at   TEXT,
  released_at TEXT
);
CREATE INDEX IF NOT EXISTS notifications_by_time ON notifications(id DESC);
CREATE UNIQUE INDEX IF NOT EXISTS notifications_once_per_message ON notifications(message_id)
  WHERE message_id IS NOT NULL;
)sql";

inline constexpr std::string_view kEras = R"sql(
CREATE TABLE IF NOT EXISTS eras (
  id         TEXT PRIMARY KEY,
  account    TEXT NOT NULL,
  kind       TEXT NOT NULL,
  subject    TEXT NOT NULL,
  title      TEXT NOT NULL,
  summary    TEXT,
  follows_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS eras_by_account ON eras(account);
CREATE TABLE IF NOT EXISTS era_evidence (
  chain_id  TEXT PRIMARY KEY,
  era_id    TEXT NOT NULL,
  linked_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS era_evidence_by_era ON era_evidence(era_id);
CREATE TABLE IF NOT EXISTS era_considered (
  chain_id TEXT PRIMARY KEY,
  through  TEXT,
  at       TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS era_decisions (
  rowid   INTEGER PRIMARY KEY,
  era_id  TEXT NOT NULL,
  verdict TEXT NOT NULL,
  source  TEXT NOT NULL,
  note    TEXT,
  at      TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS era_decisions_by_era ON era_decisions(era_id);
)sql";

inline constexpr std::string_view kPreparedDrafts = R"sql(
CREATE TABLE IF NOT EXISTS prepared_drafts (
  obligation_id       TEXT PRIMARY KEY,
  account             TEXT NOT NULL,
  chain_id            TEXT NOT NULL,
  evidence_message_id TEXT NOT NULL,
  revision            TEXT NOT NULL,
  state               TEXT NOT NULL,
  to_email            TEXT,
  subject             TEXT,
  body                TEXT,
  review_note         TEXT,
  reason              TEXT,
  edited_at           TEXT,
  dismissed_revision  TEXT,
  attempts            INTEGER NOT NULL DEFAULT 0,
  model               TEXT,
  verified_at         TEXT,
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS prepared_by_account ON prepared_drafts(account, state);
)sql";

inline constexpr std::string_view kStyleExclusions = R"sql(
CREATE TABLE IF NOT EXISTS style_exclusions (
  message_id TEXT PRIMARY KEY,
  at         TEXT NOT NULL
);
)sql";

// The filing table, without `undone_reason`, which the filing step adds.
inline constexpr std::string_view kTaskFilings = R"sql(
CREATE TABLE IF NOT EXISTS task_filings (
  task_id       TEXT PRIMARY KEY,
  obligation_id TEXT NOT NULL,
  filed_by      TEXT NOT NULL,
  filed_version TEXT,
  at            TEXT NOT NULL,
  undone_at     TEXT
);
CREATE INDEX IF NOT EXISTS task_filings_by_obligation ON task_filings(obligation_id);
CREATE INDEX IF NOT EXISTS task_filings_by_time ON task_filings(filed_by, at);
)sql";

}  // namespace ovel::store::schema
