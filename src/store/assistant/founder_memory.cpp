// The founder memory's entries and decision log (see founder_memory.h).
#include "store/assistant/founder_memory.h"

#include <utility>

#include "store/assistant/columns.h"
#include "store/sentences.h"
#include "text/codec.h"

namespace ovel::store {
namespace {

using assistant::stored_text;

// An existing entry keeps its id, namespace and created_at: the fresh id of
// the insert is simply discarded.
constexpr std::string_view kUpsert =
    "INSERT INTO memory_entries (id, account, namespace, path, summary, created_at, updated_at, forgotten_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, NULL) ON CONFLICT(account, path) DO UPDATE SET "
    "summary = excluded.summary, updated_at = excluded.updated_at, forgotten_at = NULL";
// Needed because the id offered to the upsert is dropped when the path already has a row. There is
// no forgotten_at condition: by the time this runs, the upsert has cleared the mark.
constexpr std::string_view kIdAt = "SELECT id FROM memory_entries WHERE account = ?1 AND path = ?2";
constexpr std::string_view kRule =
    "INSERT INTO memory_decisions (entry_id, state, source, detail, quote, at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The forgotten_at condition keeps the time of the first forgetting and makes a second call change
// 0 rows. The account condition means an id belonging to another account matches nothing.
constexpr std::string_view kForget =
    "UPDATE memory_entries SET forgotten_at = ?3, updated_at = ?3 "
    "WHERE account = ?1 AND id = ?2 AND forgotten_at IS NULL";
constexpr std::string_view kEntry =
    "SELECT id, namespace, path, summary, updated_at FROM memory_entries "
    "WHERE account = ?1 AND path = ?2 AND forgotten_at IS NULL";
// A NULL ?2 switches the namespace filter off, so one statement serves both the full list and a
// single namespace.
constexpr std::string_view kWhere =
    "SELECT id, namespace, path, summary, updated_at FROM memory_entries "
    "WHERE account = ?1 AND forgotten_at IS NULL AND (?2 IS NULL OR namespace = ?2) ORDER BY updated_at DESC";
// Two rulings can carry the same `at`; rowid then keeps them in the order they were appended.
constexpr std::string_view kLog =
    "SELECT state, source, at, detail, quote FROM memory_decisions WHERE entry_id = ?1 ORDER BY at, rowid";


// The log of one entry through a prepared kLog, which is rewound first so
// that one statement serves every entry of a list.
Result<std::vector<memory::Decision>> read_log(Stmt& log, std::string_view entry_id) {
  // SQLite refuses new bindings on a statement that is still mid-run, so the reset has to come
  // before the bind.
  log.reset().bind(1, entry_id);
  std::vector<memory::Decision> out;
  auto walked = log.rows([&](const Stmt& row) {
    auto state = memory::parse_state(stored_text(row, 0));
    auto source = memory::parse_source(stored_text(row, 1));
    if (!state || !source) return;
    out.push_back({.at = stored_text(row, 2), .detail = row.text(3), .quote = row.text(4), .source = *source,
                   .state = *state});
  });
  if (!walked) return fail(walked.error());
  return out;
}

// The entry of a kEntry or kWhere row when its log stands at `stated`; none
// otherwise. With `details`, the stated rulings that carry one, in log order.
Result<std::optional<MemoryEntry>> stated_entry(const Stmt& row, Stmt& log, bool details) {
  // The columns are copied into owned strings first. The row belongs to a different statement from
  // the log, so running the log below does not move it.
  MemoryEntry e{.id = stored_text(row, 0),
                .ns = stored_text(row, 1),
                .path = stored_text(row, 2),
                .summary = stored_text(row, 3),
                .updated_at = stored_text(row, 4)};
  auto rulings = read_log(log, e.id);
  if (!rulings) return fail(rulings.error());
  auto standing = memory::Standing::of(*rulings);
  // A missing standing or one other than `stated` is a successful empty answer, not an error.
  // Callers can thus tell an entry to leave out from a read that failed.
  if (!standing || standing->state != memory::State::stated) return std::optional<MemoryEntry>();
  e.state = standing->state;
  e.settled_by_person = standing->settled_by_person;
  // The strings are moved out of the rulings, so this must stay after the fold above, which still
  // needs them whole. A stated ruling without a detail is passed over, so a live entry can end up
  // with no details at all.
  if (details)
    for (memory::Decision& d : *rulings)
      if (d.state == memory::State::stated && d.detail)
        e.details.push_back({.detail = std::move(*d.detail), .quote = std::move(d.quote), .origin = d.source,
                             .at = std::move(d.at)});
  return std::optional<MemoryEntry>(std::move(e));
}

}  // namespace

void to_json(text::Json& j, const MemoryDetail& d) {
  j = text::Json::object();
  j["detail"] = d.detail;
  j["quote"] = text::nullable(d.quote);
  j["origin"] = memory::name(d.origin);
  j["at"] = d.at;
}

void to_json(text::Json& j, const MemoryEntry& e) {
  j = text::Json::object();
  j["id"] = e.id;
  j["namespace"] = e.ns;
  j["path"] = e.path;
  j["summary"] = e.summary;
  j["state"] = memory::name(e.state);
  j["settledByPerson"] = e.settled_by_person;
  j["updatedAt"] = e.updated_at;
  // An empty list here does not prove that no details exist: entries from memory_where come
  // without them, while memory_entry loads them.
  j["details"] = e.details;
}

// Works in three steps under one lock: upsert the entry, read back its id, append the ruling to
// that id. If the path already holds id A and the call offers a fresh id B, the upsert keeps A,
// the read-back answers A, and the new ruling joins A's existing log.
Result<std::string> remember_fact(Store& store, const AccountId& account, memory::Namespace ns, std::string_view path,
                                  std::string_view summary, std::optional<std::string_view> detail,
                                  std::optional<std::string_view> quote) {
  // Done before the clock and the lock, so a refused path never takes the writer's lock. From here
  // on only the normalised form is used; the raw `path` must not reach the statements.
  auto normal = memory::normalise_path(ns, path);
  if (!normal) return fail(normal.error());
  // One instant is shared by the entry's stamps and the ruling's `at`, so the two tables agree
  // about when the fact was recorded.
  const std::string now = now_iso();
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // Declared after the guard and therefore destroyed before it, so on an early return the
  // transaction ends while the lock is still held.
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (auto n = conn.run(kUpsert, text::new_id(), account.view(), ns.text(), *normal, summary, now); !n)
    return fail(n.error());
  auto id = conn.scalar<std::string>(kIdAt, account.view(), *normal);
  if (!id) return fail(id.error());
  // Turns an absent row into an error, since the id is dereferenced just below.
  if (!*id) return fail(std::string(sentence::kMemoryEntryMissing));
  // The state and source are fixed here, so this function can record only a person's statement.
  // Without a detail the ruling is still logged and counts towards the standing, but it adds
  // nothing to the entry's details.
  if (auto n = conn.run(kRule, **id, memory::name(memory::State::stated), memory::name(memory::Source::person),
                        detail, quote, now);
      !n)
    return fail(n.error());
  if (auto s = tx->commit(); !s) return fail(s.error());
  return std::move(**id);
}

// A single UPDATE needs no explicit transaction. The change count is the answer: 1 when a live
// entry of this account was marked, 0 when nothing matched.
Result<std::uint64_t> forget_memory(Store& store, const AccountId& account, std::string_view entry_id) {
  const std::string now = now_iso();
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run(kForget, account.view(), entry_id, now);
  if (!n) return fail(n.error());
  return static_cast<std::uint64_t>(*n);
}

Result<std::optional<MemoryEntry>> memory_entry(Store& store, const AccountId& account, std::string_view path) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();
  auto st = conn.prepare(kEntry);
  if (!st) return fail(st.error());
  st->bind_all(account.view(), path);
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<MemoryEntry>();
  auto log = conn.prepare(kLog);
  if (!log) return fail(log.error());
  // The entry statement must still stand on its row here, because stated_entry reads the columns
  // from it. Stepping or resetting it earlier would lose the entry.
  return stated_entry(*st, *log, /*details=*/true);
}

Result<std::vector<MemoryEntry>> memory_where(Store& store, const AccountId& account,
                                              std::optional<std::string_view> ns, std::stop_token stop) {
  auto reader = store.read(stop);
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();
  auto st = conn.prepare(kWhere);
  if (!st) return fail(st.error());
  st->bind_all(account.view(), ns);
  // Prepared once outside the walk and rebound for each entry, which avoids compiling the same SQL
  // again for every row.
  auto log = conn.prepare(kLog);
  if (!log) return fail(log.error());
  std::vector<MemoryEntry> out;
  // Returning a failed status carries a log error out through the walk. An entry that is not
  // `stated` is simply not added, and the rest keep the query's order.
  auto walked = st->rows([&](const Stmt& row) -> Status {
    auto e = stated_entry(row, *log, /*details=*/false);
    if (!e) return fail(e.error());
    if (*e) out.push_back(std::move(**e));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// Takes no lock and opens no reader, so it can run inside a transaction the caller has open and
// see that transaction's own writes. It checks neither the account nor the forgotten mark: a
// forgotten entry's log is still readable, and an unknown id gives an empty list.
Result<std::vector<memory::Decision>> read_memory_decisions(Conn& conn, std::string_view entry_id) {
  auto log = conn.prepare(kLog);
  if (!log) return fail(log.error());
  return read_log(*log, entry_id);
}

}  // namespace ovel::store
