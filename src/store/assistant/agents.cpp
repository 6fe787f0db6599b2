// The agents table (see agents.h).
#include "store/assistant/agents.h"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "agents/chief.h"
#include "agents/sentences.h"
#include "store/assistant/columns.h"
#include "store/assistant/rehome.h"
#include "store/keys.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

using assistant::stored_text;

// Keeps agent records in one SQLite table and sees that an account has its chief of staff. The
// selects share one column list, and read_agent turns a row into a record by position, so single
// reads, lists and the chief lookup have the same parser and errors. The Store& writers take the
// store's lock; the Conn& forms take none, which lets the seeding functions look and insert inside
// one hold. Seeding under a local account records that account in a settings key, and
// rehome_local_chief_of_staff later reads the key, moves the rows and empties it.
std::string bad_text(const Stmt& row, int col, std::string_view why) {
  return fmt::format(sentence::kBadColumnText, col, row.column_name(col), why);
}

// approved_at is not in the update list: a stored approval stays, and a row
// never approved stays unapproved, whatever the record says.
const std::string kPut = fmt::format(
    "INSERT INTO agents ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, role = excluded.role, remit = excluded.remit, "
    "prompt = excluded.prompt, tier = excluded.tier, route = excluded.route, model = excluded.model, "
    "can_create_agents = excluded.can_create_agents, updated_at = excluded.updated_at, "
    "archived_at = excluded.archived_at, remote_id = excluded.remote_id",
    kAgentColumns);

const std::string kById = fmt::format("SELECT {} FROM agents WHERE id = ?1", kAgentColumns);
const std::string kActive = fmt::format(
    "SELECT {} FROM agents WHERE account = ?1 AND archived_at IS NULL ORDER BY depth ASC, created_at ASC",
    kAgentColumns);
const std::string kChief = fmt::format(
    "SELECT {} FROM agents WHERE account = ?1 AND role = ?2 AND archived_at IS NULL ORDER BY created_at ASC LIMIT 1",
    kAgentColumns);

// Test and stamp are one statement, so no approval can slip in between them: after an approval at
// T1, one at T2 matches no row.
constexpr std::string_view kApprove =
    "UPDATE agents SET approved_at = ?2, updated_at = ?2 WHERE id = ?1 AND approved_at IS NULL";
constexpr std::string_view kArchive = "UPDATE agents SET archived_at = ?2, updated_at = ?2 WHERE id = ?1";

// The first row of a select, or none.
template <class... A>
Result<std::optional<agents::Agent>> first(Conn& conn, std::string_view sql, const A&... args) {
  auto st = conn.prepare(sql);
  if (!st) return fail(st.error());
  st->bind_all(args...);
  auto row = st->step();
  if (!row) return fail(row.error());
  // No row is a success holding an empty optional, distinct from a failed read; seed_if_missing
  // relies on this to seed only when the lookup itself worked.
  if (!*row) return std::optional<agents::Agent>();
  auto a = read_agent(*st);
  if (!a) return fail(a.error());
  return std::optional<agents::Agent>(std::move(*a));
}

Status run_stamp(Store& store, std::string_view sql, std::string_view id, std::string_view at) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  // Both stamp statements expect the id as ?1 and the instant as ?2. The row count is dropped, so
  // an id that matches nothing still succeeds.
  auto n = guard->conn().run(sql, id, at);
  if (!n) return fail(n.error());
  return {};
}

// Runs work(Conn&) under the writer's lock in one BEGIN IMMEDIATE
// transaction, committed only when the work succeeds.
template <class F>
Status in_one_hold(Store& store, F&& work) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  Conn& conn = guard->conn();
  // BEGIN IMMEDIATE claims SQLite's write lock before the work reads, so no other connection can
  // change what was read before the work writes. tx is declared after guard and is therefore
  // destroyed first, while the store's lock is still held.
  auto tx = Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (Status done = work(conn); !done) return done;
  return tx->commit();
}

// Must run inside in_one_hold: with the lock released between lookup and insert, two callers could
// both find none and both seed. A chief row that can't be parsed returns its error here, and
// nothing is seeded beside it.
Status seed_if_missing(Conn& conn, const AccountId& account, std::string_view now) {
  auto chief = chief_of_staff(conn, account);
  if (!chief) return fail(chief.error());
  if (*chief) return {};
  return put_agent(conn, agents::chief_of_staff_agent(account, now));
}

bool blank(const AccountId& account) { return text::trim(account.view()).empty(); }

}  // namespace

// The indices follow the order of kAgentColumns. Adding or moving a column there means changing
// them here, along with the placeholders in kPut and the argument order in put_agent.
Result<agents::Agent> read_agent(const Stmt& row) {
  constexpr int kTier = 6;
  constexpr int kRoute = 7;
  auto tier = agents::tier_from_str(stored_text(row, kTier));
  if (!tier) return fail(bad_text(row, kTier, tier.error()));
  const std::string route_text = stored_text(row, kRoute);
  auto route = agents::agent_route_from_str(route_text);
  if (!route) return fail(bad_text(row, kRoute, fmt::format(agents::kUnknownModelRoute, route_text)));

  agents::Agent a;
  a.id = stored_text(row, 0);
  a.account = stored_text(row, 1);
  a.name = stored_text(row, 2);
  a.role = stored_text(row, 3);
  a.remit = stored_text(row, 4);
  a.prompt = stored_text(row, 5);
  a.tier = *tier;
  a.route = *route;
  a.model = row.text(8);
  // A flag without a value reads as false, and a depth without one as 0 below; neither fails the
  // row.
  a.can_create_agents = row.flag(9).value_or(false);
  a.parent_id = row.text(10);
  a.depth = row.int64(11).value_or(0);
  a.created_by = stored_text(row, 12);
  a.approved_at = row.text(13);
  a.created_at = stored_text(row, 14);
  a.updated_at = stored_text(row, 15);
  a.archived_at = row.text(16);
  a.remote_id = row.text(17);
  return a;
}

Status put_agent(Conn& conn, const agents::Agent& a) {
  auto n = conn.run(kPut, a.id, a.account, a.name, a.role, a.remit, a.prompt, agents::tier_name(a.tier),
                    a.route.name(), a.model, a.can_create_agents, a.parent_id, a.depth, a.created_by,
                    a.approved_at, a.created_at, a.updated_at, a.archived_at, a.remote_id);
  if (!n) return fail(fmt::format(sentence::kCannotStoreAgent, a.name, n.error()));
  return {};
}

Status put_agent(Store& store, const agents::Agent& agent) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  return put_agent(guard->conn(), agent);
}

Result<std::optional<agents::Agent>> agent(Conn& conn, std::string_view id) { return first(conn, kById, id); }

Result<std::optional<agents::Agent>> agent(Store& store, std::string_view id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return agent(reader->conn(), id);
}

Result<std::vector<agents::Agent>> agents(Conn& conn, const AccountId& account) {
  auto st = conn.prepare(kActive);
  if (!st) return fail(st.error());
  st->bind(1, account.view());
  std::vector<agents::Agent> out;
  auto walked = st->rows([&](const Stmt& row) -> Status {
    auto a = read_agent(row);
    if (!a) return fail(a.error());
    out.push_back(std::move(*a));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::vector<agents::Agent>> agents(Store& store, const AccountId& account) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return agents(reader->conn(), account);
}

Result<std::optional<agents::Agent>> chief_of_staff(Conn& conn, const AccountId& account) {
  return first(conn, kChief, account.view(), agents::kRoleChiefOfStaff);
}

Result<std::optional<agents::Agent>> chief_of_staff(Store& store, const AccountId& account) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return chief_of_staff(reader->conn(), account);
}

Status approve_agent(Store& store, std::string_view id, std::string_view at) {
  return run_stamp(store, kApprove, id, at);
}

Status archive_agent(Store& store, std::string_view id, std::string_view at) {
  return run_stamp(store, kArchive, id, at);
}

Status ensure_chief_of_staff(Store& store, const AccountId& account) {
  const std::string now = now_iso();
  return in_one_hold(store, [&](Conn& conn) { return seed_if_missing(conn, account, now); });
}

Status ensure_local_chief_of_staff(Store& store, const AccountId& local) {
  if (blank(local)) return {};
  // One instant serves both the seeded agent and the settings write, so the two carry the same
  // time.
  const std::string now = now_iso();
  return in_one_hold(store, [&](Conn& conn) -> Status {
    auto primary = primary_account(conn);
    if (!primary) return fail(primary.error());
    if (*primary) return {};
    if (Status seeded = seed_if_missing(conn, local, now); !seeded) return seeded;
    // Written through the same connection, so it falls inside the transaction. A failure here
    // becomes the result of the work, in_one_hold returns before its commit, and the seed goes
    // with it.
    return write_state(conn, key::kChiefLocalAccount, local.view(), now);
  });
}

Status rehome_local_chief_of_staff(Store& store, const AccountId& cloud) {
  auto local = sync_get(store, key::kChiefLocalAccount);
  if (!local) return fail(local.error());
  if (!*local || (*local)->empty()) return {};
  if (blank(cloud)) return {};
  auto moved = rehome_founder(store, AccountId(**local), cloud);
  if (!moved) return fail(moved.error());
  if (*moved > 0) std::fprintf(stderr, "%s\n", fmt::format(sentence::kRehomed, *moved).c_str());
  // Emptied only after the move has succeeded. Were it emptied first, a failed move would leave
  // rows under the local account with nothing recording where they are.
  return sync_set(store, key::kChiefLocalAccount, "");
}

Status free_seeded_routes(Store& store) {
  auto marker = sync_get(store, key::kRoutesFreed);
  if (!marker) return fail(marker.error());
  if (*marker) return {};
  {
    // The inner scope drops the guard before sync_set, which is handed the store rather than this
    // connection.
    auto guard = store.lock();
    if (!guard) return fail(guard.error());
    // Can be repeated: rows already moved to 'default' no longer match, so if writing the marker
    // fails, a later call may run the update again.
    auto moved = guard->conn().run(
        "UPDATE agents SET route = 'default' WHERE route = 'local' AND created_by IN ('seed', 'ovel')");
    if (!moved) return fail(moved.error());
  }
  return sync_set(store, key::kRoutesFreed, "1");
}

}  // namespace ovel::store
