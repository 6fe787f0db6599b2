// Body-fetch queues, retention and the stale-generation delete (see queues.h).
#include "store/mail/queues.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "store/mail/bounds.h"
#include "store/mail/imap_ids.h"

namespace ovel::store {
namespace {

// The priority of a message in the hosted queues: human and transactional
// mail first, unclassified next, every other class last.
constexpr std::string_view kWorkFirst =
    "CASE WHEN noise_class IN ('human', 'transactional') THEN 0 WHEN noise_class IS NULL THEN 1 ELSE 2 END";
// The hosted mailbox's messages: ids this computer did not read itself.
constexpr std::string_view kCloudOnly = "id NOT LIKE 'imap:%' AND id NOT LIKE 'graph:%'";

// Built on the first call and kept for the life of the program, so the reference stays valid for
// every later caller. The fragments fill the two braces in order, filter first and sort key
// second; ?1 is left for the limit.
const std::string& needing_body_sql() {
  static const std::string sql = fmt::format(
      "SELECT id FROM messages WHERE body IS NULL AND detail_fetched_at IS NULL AND {} "
      "ORDER BY {}, received_at DESC LIMIT ?1",
      kCloudOnly, kWorkFirst);
  return sql;
}

// The class outranks age here: a human message near the end of the range comes before an older one
// of the last class. Binds ?1 and ?2 as the range and ?3 as the limit.
const std::string& at_risk_sql() {
  static const std::string sql = fmt::format(
      "SELECT id FROM messages WHERE body IS NULL AND detail_fetched_at IS NULL AND received_at >= ?1 "
      "AND received_at < ?2 AND {} ORDER BY {}, received_at ASC LIMIT ?3",
      kCloudOnly, kWorkFirst);
  return sql;
}

constexpr std::string_view kNeedingBodyFor =
    "SELECT id FROM messages WHERE account = ?1 AND body IS NULL AND detail_fetched_at IS NULL "
    "ORDER BY received_at DESC LIMIT ?2";

// The inner LIMIT picks by date before the outer sort looks at size, so a limit above 20 still
// yields 20 at most. With bodies of 900, 40 and 300 characters and a limit of 2, the 40 comes
// first, then the 300; equal lengths go by id.
constexpr std::string_view kWithBody =
    "SELECT id FROM (SELECT id, body FROM messages WHERE account = ?1 AND body IS NOT NULL "
    "ORDER BY received_at DESC LIMIT 20) ORDER BY length(body), id LIMIT ?2";

// Runs one of the queue statements. The arguments must follow the order of the statement's
// numbered parameters, and the id must be its first column. Any failure drops the ids gathered so
// far.
template <class... A>
Result<std::vector<std::string>> ids(Store& store, std::string_view sql, const A&... args) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  std::vector<std::string> out;
  auto walked = st->rows([&](const Stmt& row) { out.push_back(row.text(0).value_or("")); });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace

// SQLite reads a negative LIMIT as no limit, so the unsigned count passes through sql_limit before
// it is bound.
Result<std::vector<std::string>> messages_needing_body(Store& store, std::uint64_t limit) {
  return ids(store, needing_body_sql(), sql_limit(limit));
}

Result<std::vector<std::string>> messages_needing_body_for(Store& store, std::string_view account,
                                                           std::uint64_t limit) {
  return ids(store, kNeedingBodyFor, account, sql_limit(limit));
}

Result<std::vector<std::string>> messages_with_body(Store& store, std::string_view account, std::uint64_t limit) {
  return ids(store, kWithBody, account, sql_limit(limit));
}

Result<std::vector<std::string>> bodies_at_risk(Store& store, std::string_view from, std::string_view to,
                                                std::uint64_t limit) {
  return ids(store, at_risk_sql(), from, to, sql_limit(limit));
}

// MAX without GROUP BY gives one row even when nothing matches, with NULL in it.
Result<std::optional<std::string>> purge_horizon(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return reader->conn().scalar<std::string>(
      "SELECT MAX(received_at) FROM messages WHERE server_body_state = 'purged'");
}

Result<std::uint64_t> delete_messages_with_prefix(Store& store, std::string_view account, std::string_view prefix,
                                                  std::stop_token stop) {
  if (prefix.empty()) return 0;
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  // The prefix's closing colon keeps generations apart: "imap:a:INBOX:7:" is compared with the
  // first 15 characters of "imap:a:INBOX:70:1", which end in "70", so that row stays.
  auto n = guard->conn().run("DELETE FROM messages WHERE account = ?1 AND substr(id, 1, length(?2)) = ?2", account,
                             prefix);
  if (!n) return fail(n.error());
  return static_cast<std::uint64_t>(*n);
}

Result<std::vector<std::string>> delete_other_generations(Store& store, std::string_view account,
                                                         std::string_view folder, std::uint32_t uidvalidity,
                                                         std::stop_token stop) {
  // Stops short of the generation, so it finds all of them, but also folders whose name goes on
  // after a colon: for "A" it matches ids of "A:B" too. The check on each row below sorts those
  // out.
  const std::string folder_prefix = fmt::format("imap:{}:{}:", account, folder);
  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  // Opened before the SELECT so that the list and the deletes belong to one transaction. Declared
  // after the guard, it is also destroyed before the lock is released.
  auto tx = Tx::write(guard->conn());
  if (!tx) return fail(tx.error());
  auto st = guard->conn().prepare("SELECT id FROM messages WHERE account = ?1 AND substr(id, 1, length(?2)) = ?2");
  if (!st) return fail(st.error());
  st->bind_all(account, folder_prefix);
  // Ids are gathered first and deleted after the walk, since SQLite leaves undefined what a
  // running SELECT sees of rows changed under it.
  std::vector<std::string> stale;
  auto walked = st->rows([&](const Stmt& row) {
    std::string id = row.text(0).value_or("");
    const auto v = imap_generation_of(id, account, folder);
    // An id that yields no generation for this exact folder is left alone.
    if (v && *v != uidvalidity) stale.push_back(std::move(id));
  });
  if (!walked) return fail(walked.error());
  for (const std::string& id : stale)
    if (auto gone = guard->conn().run("DELETE FROM messages WHERE id = ?1", id); !gone) return fail(gone.error());
  // The ids are answered only once the commit has succeeded.
  if (auto c = tx->commit(); !c) return fail(c.error());
  return stale;
}

}  // namespace ovel::store
