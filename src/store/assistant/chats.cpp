// Chat threads and their transcripts (see chats.h).
#include "store/assistant/chats.h"

#include <utility>

#include "store/assistant/columns.h"

namespace ovel::store {
namespace {

using assistant::stored_text;

// On an existing id only updated_at moves: the title is written once.
constexpr std::string_view kPutThread =
    "INSERT INTO chat_threads (id, account, agent_id, title, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at";
// Serves both the save and the deletion. Without it in the save, a thread stored with 2 turns and
// saved again with 4 would hold 6 rows, since kPutTurn only ever adds.
constexpr std::string_view kDeleteTurns = "DELETE FROM chat_messages WHERE thread_id = ?1";
constexpr std::string_view kDeleteThread = "DELETE FROM chat_threads WHERE id = ?1";
constexpr std::string_view kPutTurn =
    "INSERT INTO chat_messages (thread_id, role, text, model, ms, tools, proposals, error, stopped, at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// The count is a subquery rather than a join, so a thread saved with no turns is still listed,
// with 0. chat_threads() reads these columns by position.
constexpr std::string_view kThreads =
    "SELECT t.id, t.account, t.agent_id, t.title, t.created_at, t.updated_at, "
    "(SELECT COUNT(*) FROM chat_messages m WHERE m.thread_id = t.id) "
    "FROM chat_threads t WHERE t.account = ?1 AND t.agent_id = ?2 ORDER BY t.updated_at DESC";
constexpr std::string_view kTurns =
    "SELECT role, text, model, ms, tools, proposals, error, stopped FROM chat_messages "
    "WHERE thread_id = ?1 ORDER BY rowid ASC";


}  // namespace

// Lock, transaction and statement are locals, destroyed in reverse order, so the transaction ends
// before the lock is released. An early return skips the commit, and the old transcript stays.
Status put_chat_thread(Store& store, const ChatThread& thread, std::span<const ChatTurn> turns, std::string_view at) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  // The last value is `at`, not thread.updated_at, and excluded.updated_at is that same value. A
  // thread first saved at 08:00 and again at 09:00 under another title keeps its first title and
  // shows 09:00.
  if (auto n = conn.run(kPutThread, thread.id, thread.account, thread.agent_id, thread.title, thread.created_at, at);
      !n)
    return fail(n.error());
  if (auto n = conn.run(kDeleteTurns, thread.id); !n) return fail(n.error());
  auto put = conn.prepare(kPutTurn);
  if (!put) return fail(put.error());
  for (const ChatTurn& t : turns) {
    // SQLite refuses to bind to a statement that has run until it is reset. All ten values are
    // bound again for each turn, so none carries over from the turn before.
    put->reset().bind_all(thread.id, t.role, t.text, t.model, t.ms, t.tools, t.proposals, t.error, t.stopped, at);
    if (auto s = put->run(); !s) return s;
  }
  // An empty `turns` also gets here: the thread row stays and its transcript becomes empty.
  return tx->commit();
}

Result<std::vector<ChatThread>> chat_threads(Store& store, const AccountId& account, std::string_view agent_id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kThreads);
  if (!st) return fail(st.error());
  st->bind_all(account.view(), agent_id);
  std::vector<ChatThread> out;
  auto walked = st->rows([&](const Stmt& row) {
    out.push_back({.id = stored_text(row, 0),
                   .account = stored_text(row, 1),
                   .agent_id = stored_text(row, 2),
                   .title = stored_text(row, 3),
                   .created_at = stored_text(row, 4),
                   .updated_at = stored_text(row, 5),
                   .turns = row.int64(6).value_or(0)});
  });
  // A walk that breaks off midway answers the error, not the threads read so far.
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::vector<ChatTurn>> chat_turns(Store& store, std::string_view thread_id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kTurns);
  if (!st) return fail(st.error());
  st->bind(1, thread_id);
  std::vector<ChatTurn> out;
  auto walked = st->rows([&](const Stmt& row) {
    // Positions follow kTurns. The optional fields keep NULL apart from an empty text, while a
    // missing flag reads as false.
    out.push_back({.role = stored_text(row, 0),
                   .text = stored_text(row, 1),
                   .model = row.text(2),
                   .ms = row.int64(3),
                   .tools = row.text(4),
                   .proposals = row.text(5),
                   .error = row.flag(6).value_or(false),
                   .stopped = row.flag(7).value_or(false)});
  });
  if (!walked) return fail(walked.error());
  return out;
}

Status delete_chat_thread(Store& store, std::string_view thread_id) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  // The numbers of deleted rows are dropped, which is why an unknown id still ends in a successful
  // commit.
  if (auto n = conn.run(kDeleteTurns, thread_id); !n) return fail(n.error());
  if (auto n = conn.run(kDeleteThread, thread_id); !n) return fail(n.error());
  return tx->commit();
}

}  // namespace ovel::store
