// Definitions of the assistant's own tables: agents, chat threads and turns,
// task chains, runs and holders, quests and their runs, the founder memory
// with its decision log, gaps, generated documents and the items other
// devices generated, telemetry facts, the debug-call ring and model usage.
//
// The same rules as mail_tables.h: CREATE ... IF NOT EXISTS only, created
// columns only; added columns come from the migration.
#pragma once

#include <string_view>

namespace ovel::store::schema {

// `approved_at` is added by the step below version 7.
inline constexpr std::string_view kAgents = R"sql(
CREATE TABLE IF NOT EXISTS agents (
  id                TEXT PRIMARY KEY,
  account           TEXT NOT NULL,
  name              TEXT NOT NULL,
  role              TEXT NOT NULL,
  remit             TEXT NOT NULL,
  prompt            TEXT NOT NULL,
  tier              TEXT NOT NULL,
  route             TEXT NOT NULL,
  model             TEXT,
  can_create_agents INTEGER NOT NULL DEFAULT 0,
  parent_id         TEXT,
  depth             INTEGER NOT NULL DEFAULT 0,
  created_by        TEXT NOT NULL,
  created_at        TEXT NOT NULL,
  updated_at        TEXT NOT NULL,
  archived_at       TEXT,
  remote_id         TEXT
);
CREATE INDEX IF NOT EXISTS agents_by_account ON agents(account, archived_at);
CREATE INDEX IF NOT EXISTS agents_by_parent ON agents(parent_id);
)sql";

inline constexpr std::string_view kModelUsage = R"sql(
CREATE TABLE IF NOT EXISTS model_usage (
  day           TEXT NOT NULL,
  provider      TEXT NOT NULL,
  flavour       TEXT NOT NULL,
  input_tokens  INTEGER NOT NULL DEFAULT 0,
  output_tokens INTEGER NOT NULL DEFAULT 0,
  calls         INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (day, provider, flavour)
);
)sql";

inline constexpr std::string_view kChatThreads = R"sql(
CREATE TABLE IF NOT EXISTS chat_threads (
  id         TEXT PRIMARY KEY,
  account    TEXT NOT NULL,
  agent_id   TEXT NOT NULL,
  title      TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS chat_threads_by_agent ON chat_threads(agent_id, updated_at DESC);
)sql";

inline constexpr std::string_view kChatMessages = R"sql(
CREATE TABLE IF NOT EXISTS chat_messages (
  rowid     INTEGER PRIMARY KEY,
  thread_id TEXT NOT NULL,
  role      TEXT NOT NULL,
  text      TEXT NOT NULL,
  model     TEXT,
  ms        INTEGER,
  tools     TEXT,
  proposals TEXT,
  error     INTEGER NOT NULL DEFAULT 0,
  stopped   INTEGER NOT NULL DEFAULT 0,
  at        TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS chat_messages_by_thread ON chat_messages(thread_id, rowid);
)sql";

// `agent_id` to `baton` come from the step below version 9, `deadline` from
// the check that runs at every open.
inline constexpr std::string_view kTaskChain = R"sql(
CREATE TABLE IF NOT EXISTS task_chain (
  task_id          TEXT PRIMARY KEY,
  no_progress_runs INTEGER NOT NULL DEFAULT 0,
  auto_attempts    INTEGER NOT NULL DEFAULT 0,
  last_run_at      TEXT,
  next_allowed_at  TEXT,
  leased_until     TEXT,
  attempts         INTEGER NOT NULL DEFAULT 0,
  last_error       TEXT,
  updated_at       TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS task_chain_due ON task_chain(next_allowed_at);
)sql";

inline constexpr std::string_view kTaskRuns = R"sql(
CREATE TABLE IF NOT EXISTS task_runs (
  task_id     TEXT PRIMARY KEY,
  agent_id    TEXT NOT NULL,
  agent_name  TEXT NOT NULL,
  model       TEXT NOT NULL,
  output      TEXT NOT NULL,
  status      TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  ms          INTEGER,
  tps         REAL,
  error       TEXT,
  tools       TEXT,
  thread      TEXT,
  assessment  TEXT,
  updated_at  TEXT NOT NULL
);
)sql";

inline constexpr std::string_view kTaskHolders = R"sql(
CREATE TABLE IF NOT EXISTS task_holders (
  task_id    TEXT PRIMARY KEY,
  agent_id   TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// The six later columns are created with the table; older databases get them
// from the steps below versions 6 and 15. `facts_unexported` and
// `facts_by_trace` are made only by the step below 6, after the columns exist.
inline constexpr std::string_view kFacts = R"sql(
CREATE TABLE IF NOT EXISTS facts (
  rowid       INTEGER PRIMARY KEY,
  event       TEXT NOT NULL,
  name        TEXT,
  n           INTEGER,
  ms          INTEGER,
  at          TEXT NOT NULL,
  trace_id    TEXT,
  span_id     TEXT,
  parent_id   TEXT,
  exported_at TEXT,
  tokens_in   INTEGER,
  tokens_out  INTEGER
);
CREATE INDEX IF NOT EXISTS facts_by_time ON facts(at DESC);
CREATE INDEX IF NOT EXISTS facts_by_event ON facts(event, at DESC);
)sql";

inline constexpr std::string_view kFactsExportIndexes = R"sql(
CREATE INDEX IF NOT EXISTS facts_unexported ON facts(rowid) WHERE exported_at IS NULL;
CREATE INDEX IF NOT EXISTS facts_by_trace ON facts(trace_id);
)sql";

inline constexpr std::string_view kMemory = R"sql(
CREATE TABLE IF NOT EXISTS memory_entries (
  id           TEXT PRIMARY KEY,
  account      TEXT NOT NULL,
  namespace    TEXT NOT NULL,
  path         TEXT NOT NULL,
  summary      TEXT NOT NULL,
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  forgotten_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS memory_entries_path ON memory_entries(account, path);
CREATE INDEX IF NOT EXISTS memory_entries_ns ON memory_entries(account, namespace);
CREATE TABLE IF NOT EXISTS memory_decisions (
  rowid    INTEGER PRIMARY KEY,
  entry_id TEXT NOT NULL,
  state    TEXT NOT NULL,
  source   TEXT NOT NULL,
  detail   TEXT,
  quote    TEXT,
  at       TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS memory_decisions_log ON memory_decisions(entry_id, at, rowid);
)sql";

// A unique index treats NULLs as distinct: two gaps with the same question
// and no subject are both accepted.
inline constexpr std::string_view kGaps = R"sql(
CREATE TABLE IF NOT EXISTS gaps (
  id           TEXT PRIMARY KEY,
  account      TEXT NOT NULL,
  subject      TEXT,
  question     TEXT NOT NULL,
  attempts     TEXT,
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  answered_at  TEXT,
  dismissed_at TEXT
);
CREATE UNIQUE INDEX IF NOT EXISTS gaps_identity ON gaps(account, subject, question);
CREATE INDEX IF NOT EXISTS gaps_open ON gaps(account)
  WHERE answered_at IS NULL AND dismissed_at IS NULL;
)sql";

inline constexpr std::string_view kGeneratedDocs = R"sql(
CREATE TABLE IF NOT EXISTS generated_docs (
  kind         TEXT NOT NULL,
  id           TEXT NOT NULL,
  for_date     TEXT,
  data         TEXT NOT NULL,
  generated_at TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);
)sql";

// `at` is written in the long form (+00:00, 0/3/6/9 fractional digits), not
// the store's millisecond form; the expiry cutoff uses the same form. Every
// write expires the rows older than a day, so `at` has an index of its own:
// without it each write would read the whole ring, prompts included.
inline constexpr std::string_view kDebugCalls = R"sql(
CREATE TABLE IF NOT EXISTS debug_calls (
  id          INTEGER PRIMARY KEY,
  at          TEXT NOT NULL,
  kind        TEXT NOT NULL,
  method      TEXT,
  path        TEXT,
  host        TEXT,
  status      INTEGER,
  ok          INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  model       TEXT,
  route       TEXT,
  sent        TEXT,
  response    TEXT,
  error       TEXT,
  redacted    INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS debug_calls_by_kind ON debug_calls(kind, id DESC);
CREATE INDEX IF NOT EXISTS debug_calls_by_at ON debug_calls(at);
)sql";

inline constexpr std::string_view kQuests = R"sql(
CREATE TABLE IF NOT EXISTS quests (
  id           TEXT PRIMARY KEY,
  account      TEXT NOT NULL,
  title        TEXT NOT NULL,
  goal         TEXT NOT NULL,
  done_when    TEXT,
  folder       TEXT NOT NULL,
  status       TEXT NOT NULL,
  reason       TEXT,
  baton        TEXT,
  runs         INTEGER NOT NULL DEFAULT 0,
  failures     INTEGER NOT NULL DEFAULT 0,
  spent_ms     INTEGER NOT NULL DEFAULT 0,
  budget_ms    INTEGER,
  max_runs     INTEGER NOT NULL,
  next_at      TEXT,
  leased_until TEXT,
  created_at   TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  finished_at  TEXT
);
CREATE INDEX IF NOT EXISTS quests_due ON quests(next_at) WHERE status = 'running';
CREATE TABLE IF NOT EXISTS quest_runs (
  id          INTEGER PRIMARY KEY,
  quest_id    TEXT NOT NULL,
  n           INTEGER NOT NULL,
  started_at  TEXT NOT NULL,
  finished_at TEXT NOT NULL,
  ms          INTEGER NOT NULL,
  outcome     TEXT NOT NULL,
  excerpt     TEXT
);
CREATE INDEX IF NOT EXISTS quest_runs_by_quest ON quest_runs(quest_id, n DESC);
)sql";

inline constexpr std::string_view kSyncItems = R"sql(
CREATE TABLE IF NOT EXISTS sync_items (
  kind         TEXT NOT NULL,
  id           TEXT NOT NULL,
  for_date     TEXT,
  generated_at TEXT NOT NULL,
  updated_at   TEXT NOT NULL,
  deleted      INTEGER NOT NULL DEFAULT 0,
  data         TEXT,
  seq          INTEGER NOT NULL,
  device_id    TEXT,
  device_name  TEXT,
  received_at  TEXT NOT NULL,
  PRIMARY KEY (kind, id)
);
CREATE INDEX IF NOT EXISTS sync_items_by_seq ON sync_items(seq DESC);
)sql";

}  // namespace ovel::store::schema
