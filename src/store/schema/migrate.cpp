// The migration of the index schema (see migrate.h). The order of the steps
// below is part of the file format: a database that stopped part-way resumes
// here, and columns added by ALTER land in the order these steps add them.
#include "store/schema/migrate.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "store/keys.h"
#include "store/ledger/realign.h"
#include "store/schema/assistant_tables.h"
#include "store/schema/filing.h"
#include "store/schema/ledger_tables.h"
#include "store/schema/mail_tables.h"
#include "store/store.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

using namespace schema;

// Runs `sql`; a failure whose text contains one of `tolerated` is dropped.
Status exec_tolerant(Conn& conn, std::string_view sql, std::initializer_list<std::string_view> tolerated) {
  auto s = conn.exec(sql);
  if (s) return s;
  for (std::string_view text : tolerated) {
    if (s.error().find(text) != std::string::npos) return {};
  }
  return s;
}

Status exec_all(Conn& conn, std::initializer_list<std::string_view> scripts) {
  for (std::string_view script : scripts) {
    if (auto s = conn.exec(script); !s) return s;
  }
  return {};
}

Status add_column(Conn& conn, std::string_view table, std::string_view column, std::string_view type,
                  std::initializer_list<std::string_view> tolerated = {"duplicate column"}) {
  const std::string sql = std::string("ALTER TABLE ") + std::string(table) + " ADD COLUMN " +
                          std::string(column) + " " + std::string(type);
  return exec_tolerant(conn, sql, tolerated);
}

// Adds `column` when pragma_table_info shows the table without it, whatever
// the stored version says.
Status ensure_column(Conn& conn, std::string_view table, std::string_view column, std::string_view type) {
  auto st = conn.prepare("SELECT COUNT(*) FROM pragma_table_info(?1) WHERE name = ?2");
  if (!st) return fail(st.error());
  st->bind_all(table, column);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (*row && st->int64(0).value_or(0) > 0) return {};
  return add_column(conn, table, column, type, {});
}

// The triggers write the key the mark's reader reads.
static_assert(kMessagesChangeMark.find(key::kMessagesChanged) != std::string_view::npos);

Status main_batch(Conn& conn) {
  return exec_all(conn, {kMessages, kChains, kSyncState, kModelUsage, kAgents, kMessagesFts, kObligations,
                         kObligationDecisions, kExtractions, kChatThreads, kChatMessages, kTaskChain,
                         kTaskRuns, kTaskHolders, kExtractionsIndexes, kFacts, kMailAccounts,
                         kIntegrations, kWaMessages, kMemory, kGaps, kGeneratedDocs, kDebugCalls,
                         kNotifications});
}

Status realign_in_transaction(Conn& conn) {
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (auto counts = realign_obligations(conn); !counts) return fail(counts.error());
  return tx->commit();
}

// The kept mailbox groups (kMailboxGroups) are trusted while the table and
// its three triggers are all there and the table counts as many messages as
// `messages` holds, asked in one statement so that both totals are of one
// moment. Otherwise (a file written before them, or by a program that
// dropped or emptied them) they are made again and filled from `messages`
// in one transaction, which other openers of the file wait for.
Status keep_mailbox_groups(Conn& conn) {
  constexpr std::string_view kAgrees =
      "SELECT (SELECT COALESCE(SUM(n), 0) FROM mailbox_groups) = (SELECT COUNT(*) FROM messages)";
  const auto trusted = [&]() -> Result<bool> {
    auto present = conn.scalar<std::int64_t>(kMailboxGroupsPresent);
    if (!present) return fail(present.error());
    if (present->value_or(0) == 0) return false;
    auto agrees = conn.scalar<std::int64_t>(kAgrees);
    if (!agrees) return fail(agrees.error());
    return agrees->value_or(0) != 0;
  };
  auto kept = trusted();
  if (!kept) return fail(kept.error());
  if (*kept) return {};
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  kept = trusted();  // another opener of the file may have made them meanwhile
  if (!kept) return fail(kept.error());
  if (*kept) return {};
  const auto step = [](std::string_view form, std::string_view row) {
    return fmt::format(fmt::runtime(form), fmt::arg("key", fmt::format(fmt::runtime(kMailboxGroupsKey), row)));
  };
  const std::string triggers = fmt::format(fmt::runtime(kMailboxGroupsTriggers),
                                           fmt::arg("join", step(kMailboxGroupsJoin, "new")),
                                           fmt::arg("leave", step(kMailboxGroupsLeave, "old")));
  if (auto s = exec_all(conn, {kMailboxGroupsDrop, kMailboxGroups, triggers, kMailboxGroupsFill}); !s) return s;
  return tx->commit();
}

}  // namespace

Status narrow_fts_update_trigger(Conn& conn) {
  auto stored = conn.scalar<std::string>(
      "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'messages_fts_update'");
  if (!stored) return fail(stored.error());
  if (*stored && text::to_lower_ascii(**stored).find("update of") != std::string::npos) return {};
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  const std::string script = "DROP TRIGGER IF EXISTS messages_fts_update; " + std::string(kFtsUpdateTrigger);
  if (auto s = conn.exec(script); !s) return s;
  return tx->commit();
}

Status migrate(Conn& conn) {
  auto stored = conn.scalar<std::int64_t>("PRAGMA user_version");
  if (!stored) return fail(stored.error());
  const auto v = static_cast<std::int32_t>(stored->value_or(0));

  if (auto s = main_batch(conn); !s) return s;
  if (auto s = exec_all(conn, {kQuests, kEras, kPreparedDrafts, kStyleExclusions}); !s) return s;
  if (auto s = filing::migrate(conn); !s) return s;

  if (v < 4) {
    for (auto [table, column] : {std::pair{"messages", "direction"}, {"messages", "noise_class"},
                                 {"chains", "extracted_through_at"}, {"chains", "extracted_at"},
                                 {"chains", "extracted_model"}, {"obligations", "addressed"}}) {
      if (auto s = add_column(conn, table, column, "TEXT"); !s) return s;
    }
  }
  if (v < 6) {
    for (auto column : {"trace_id", "span_id", "parent_id", "exported_at"}) {
      if (auto s = add_column(conn, "facts", column, "TEXT"); !s) return s;
    }
    if (auto s = conn.exec(kFactsExportIndexes); !s) return s;
  }
  if (v < 7) {
    if (auto s = add_column(conn, "agents", "approved_at", "TEXT"); !s) return s;
    auto n = conn.run("UPDATE agents SET approved_at = created_at "
                      "WHERE approved_at IS NULL AND created_by <> 'ovel'");
    if (!n) return fail(n.error());
  }
  if (v < 9) {
    for (auto column : {"agent_id", "model", "title", "description", "baton"}) {
      if (auto s = add_column(conn, "task_chain", column, "TEXT"); !s) return s;
    }
  }
  if (v < 10) {
    if (auto s = add_column(conn, "messages", "body_html", "TEXT"); !s) return s;
  }
  if (v < 13) {
    if (auto s = realign_in_transaction(conn); !s) return s;
  }
  if (v < 14) {
    if (auto s = add_column(conn, "obligations", "due_at_source", "TEXT"); !s) return s;
    auto n = conn.run(
        "UPDATE obligations SET due_at_source = CASE WHEN due_at IS NULL THEN 'none' ELSE 'explicit' END "
        "WHERE due_at_source IS NULL");
    if (!n) return fail(n.error());
  }
  if (v < 15) {
    for (auto column : {"tokens_in", "tokens_out"}) {
      if (auto s = add_column(conn, "facts", column, "INTEGER"); !s) return s;
    }
  }
  if (auto s = narrow_fts_update_trigger(conn); !s) return s;
  if (auto s = conn.exec(kSyncItems); !s) return s;
  if (v < 22) {
    for (std::string_view sql : kMessagesRebuildDrops) {
      if (auto s = exec_tolerant(conn, sql, {"no such column"}); !s) return s;
    }
    for (std::string_view sql : kMessagesRebuildCreates) {
      if (auto s = exec_tolerant(conn, sql, {"no such column"}); !s) return s;
    }
  }
  if (v < 23) {
    // Mail this computer reads itself that an earlier version marked as gone
    // on the server without a body: make it count as never fetched again.
    auto n = conn.run(
        "UPDATE messages SET detail_fetched_at = NULL, server_body_state = NULL, "
        "to_emails = NULLIF(to_emails, ''), cc_emails = NULLIF(cc_emails, '') "
        "WHERE (substr(id, 1, 5) = 'imap:' OR substr(id, 1, 6) = 'graph:') "
        "AND server_body_state = 'not_found' AND body IS NULL");
    if (!n) return fail(n.error());
  }
  for (std::string_view sql : {kMessagesFetched, kMessagesTextByAccount, kMessagesTextByChain}) {
    if (auto s = exec_tolerant(conn, sql, {"no such column"}); !s) return s;
  }
  if (v < 24) {
    if (auto s = exec_tolerant(conn,
                               "UPDATE chains SET summary_through_at = NULL "
                               "WHERE summary IS NULL AND summary_through_at IS NOT NULL",
                               {"no such column"});
        !s) {
      return s;
    }
  }
  if (v < 26) {
    if (auto s = exec_tolerant(conn, kMessagesSent, {"no such column"}); !s) return s;
  }
  if (v < 27) {
    if (auto s = add_column(conn, "messages", "bulk", "INTEGER", {"duplicate column", "no such table"}); !s) {
      return s;
    }
  }
  if (v < 28) {
    if (auto s = add_column(conn, "messages", "gmail_category", "TEXT", {"duplicate column", "no such table"});
        !s) {
      return s;
    }
    for (std::string_view sql : {kMessagesByMailbox, kMessagesByTab}) {
      if (auto s = exec_tolerant(conn, sql, {"no such"}); !s) return s;
    }
  }
  if (auto s = conn.exec(kSpamMessages); !s) return s;
  if (auto s = exec_tolerant(conn, kMessagesBulkHuman, {"no such column", "no such table"}); !s) return s;
  for (std::string_view sql : {kMessagesByAccountTime, kMessagesUnanalysed}) {
    if (auto s = exec_tolerant(conn, sql, {"no such column", "no such table"}); !s) return s;
  }
  if (auto s = ensure_column(conn, "task_chain", "deadline", "TEXT"); !s) return s;
  if (auto s = ensure_column(conn, "mail_accounts", "imap_server", "TEXT"); !s) return s;
  // Always, and with no version of its own: an index only, which a program
  // reading version 28 keeps up to date without knowing it.
  if (auto s = exec_tolerant(conn, kMessagesBySenderAddress, {"no such column", "no such table"}); !s) return s;
  if (auto s = exec_tolerant(conn, kMessagesUnclassified, {"no such column", "no such table"}); !s) return s;
  for (std::string_view sql : {kMessagesSentBySender, kMessagesByClassTime, kMessagesStarredByTime}) {
    if (auto s = exec_tolerant(conn, sql, {"no such column", "no such table"}); !s) return s;
  }
  if (auto s = conn.exec(kMessagesChangeMark); !s) return s;
  if (auto s = keep_mailbox_groups(conn); !s) return s;
  return conn.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
}

}  // namespace ovel::store
