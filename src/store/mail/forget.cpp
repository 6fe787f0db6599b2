// Forgetting a chain, an account or everything (see forget.h).
#include "store/mail/forget.h"

#include <initializer_list>
#include <string>

#include <fmt/format.h>

#include "store/maintenance/housekeeping.h"

namespace ovel::store {
namespace {

// Runs the statements in order, each bound to `args`; answers the rows
// changed by the statement at position `counted`.
template <class... A>
Result<std::int64_t> run_each(Conn& conn, std::initializer_list<std::string_view> statements,
                              std::size_t counted, const A&... args) {
  std::int64_t count = 0;
  std::size_t i = 0;
  for (std::string_view sql : statements) {
    auto n = conn.run(sql, args...);
    if (!n) return fail(n.error());
    if (i++ == counted) count = *n;
  }
  return count;
}

// "NOT (key GLOB 'ai.*' OR ... OR key = 'telemetry.install_id')": GLOB,
// unlike LIKE, is case-sensitive and treats '.' and '_' as themselves. The
// kept names are constants of ours, never outside text.
std::string delete_settings_statement() {
  std::string kept;
  for (std::string_view prefix : kKeptSettingPrefixes) {
    if (!kept.empty()) kept += " OR ";
    kept += fmt::format("key GLOB '{}*'", prefix);
  }
  for (std::string_view key : kKeptSettingKeys) {
    if (!kept.empty()) kept += " OR ";
    kept += fmt::format("key = '{}'", key);
  }
  return fmt::format("DELETE FROM sync_state WHERE NOT ({})", kept);
}

template <class F>
Result<std::int64_t> forgetting(Store& store, F&& deletions) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  Result<std::int64_t> count = deletions(conn);
  if (!count) return count;
  if (auto s = compact_after_forgetting(conn); !s) return fail(s.error());
  return count;
}

}  // namespace

Status compact_after_forgetting(Conn& conn) {
  if (auto s = conn.exec("INSERT INTO messages_fts(messages_fts) VALUES('optimize')"); !s) return s;
  // VACUUM copies the whole index into a temporary database: a file, not
  // the writer's memory. Changing temp_store drops the writer's temporary
  // tables, which their users make again when missing.
  if (auto s = conn.exec("PRAGMA temp_store = FILE"); !s) return s;
  Status vacuumed = conn.exec("VACUUM");
  if (auto s = conn.exec("PRAGMA temp_store = MEMORY"); !s) return s;
  if (!vacuumed) return vacuumed;
  auto checkpointed = truncate_wal(conn);
  if (!checkpointed) return fail(checkpointed.error());
  return {};
}

Result<std::int64_t> forget_chain(Store& store, std::string_view chain_id) {
  return forgetting(store, [&](Conn& conn) {
    return run_each(conn,
                    {
                        "DELETE FROM messages WHERE chain_id = ?1",
                        "DELETE FROM chains WHERE id = ?1",
                        "DELETE FROM era_evidence WHERE chain_id = ?1",
                        "DELETE FROM era_considered WHERE chain_id = ?1",
                    },
                    0, chain_id);
  });
}

Result<std::int64_t> forget_account(Store& store, std::string_view account) {
  // The marks, links and decisions are found through chains and eras, so
  // they go before the rows that find them.
  return forgetting(store, [&](Conn& conn) {
    return run_each(conn,
                    {
                        "DELETE FROM era_considered WHERE chain_id IN (SELECT id FROM chains WHERE account = ?1)",
                        "DELETE FROM era_evidence WHERE era_id IN (SELECT id FROM eras WHERE account = ?1)",
                        "DELETE FROM era_decisions WHERE era_id IN (SELECT id FROM eras WHERE account = ?1)",
                        "DELETE FROM eras WHERE account = ?1",
                        "DELETE FROM messages WHERE account = ?1",
                        "DELETE FROM chains WHERE account = ?1",
                    },
                    4, account);
  });
}

Result<std::int64_t> forget_everything(Store& store) {
  const std::string delete_settings = delete_settings_statement();
  return forgetting(store, [&](Conn& conn) {
    return run_each(conn,
                    {
                        "DELETE FROM messages",
                        "DELETE FROM chains",
                        "DELETE FROM wa_messages",
                        "DELETE FROM sync_items",
                        "DELETE FROM eras",
                        "DELETE FROM era_evidence",
                        "DELETE FROM era_considered",
                        "DELETE FROM era_decisions",
                        std::string_view(delete_settings),
                    },
                    0);
  });
}

}  // namespace ovel::store
