// The chief of staff's seeding and move (see chief.h).
#include "agents/chief.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "agents/rows.h"
#include "agents/sentences.h"
#include "store/assistant/rehome.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "text/unicode.h"

namespace ovel::agents {
namespace {

using text::AccountId;

// Runs work(Conn&) under the writer's lock in one BEGIN IMMEDIATE
// transaction, committed only when the work succeeds.
template <class F>
Status in_one_hold(store::Store& store, F&& work) {
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  store::Conn& conn = guard->conn();
  auto tx = store::Tx::write(conn);
  if (!tx) return fail(tx.error());
  if (Status done = work(conn); !done) return done;
  return tx->commit();
}

Status seed_if_missing(store::Conn& conn, const AccountId& account, std::string_view now) {
  auto chief = store::chief_of_staff(conn, account);
  if (!chief) return fail(chief.error());
  if (*chief) return {};
  return store::put_agent(conn, chief_of_staff_agent(account, now));
}

bool blank(const AccountId& account) { return text::trim(account.view()).empty(); }

}  // namespace

Agent chief_of_staff_agent(const AccountId& account, std::string_view now) {
  return Agent{.id = new_id(),
               .account = account.str(),
               .name = std::string(kChiefName),
               .role = std::string(kRoleChiefOfStaff),
               .remit = std::string(kChiefRemit),
               .prompt = std::string(kChiefPrompt),
               .tier = Tier::pipeline,
               .route = AgentRoute(),
               .model = std::nullopt,
               .can_create_agents = true,
               .parent_id = std::nullopt,
               .depth = 0,
               .created_by = std::string(kCreatedBySeed),
               .approved_at = std::string(now),
               .created_at = std::string(now),
               .updated_at = std::string(now),
               .archived_at = std::nullopt,
               .remote_id = std::nullopt};
}

Status ensure_chief_of_staff(store::Store& store, const AccountId& account) {
  const std::string now = store::now_iso();
  return in_one_hold(store, [&](store::Conn& conn) { return seed_if_missing(conn, account, now); });
}

Status ensure_local_chief_of_staff(store::Store& store, const AccountId& local) {
  if (blank(local)) return {};
  const std::string now = store::now_iso();
  return in_one_hold(store, [&](store::Conn& conn) -> Status {
    auto primary = store::primary_account(conn);
    if (!primary) return fail(primary.error());
    if (*primary) return {};
    if (Status seeded = seed_if_missing(conn, local, now); !seeded) return seeded;
    return store::write_state(conn, kLocalAccountKey, local.view(), now);
  });
}

Status rehome_local_chief_of_staff(store::Store& store, const AccountId& cloud) {
  auto local = store::sync_get(store, kLocalAccountKey);
  if (!local) return fail(local.error());
  if (!*local || (*local)->empty()) return {};
  if (blank(cloud)) return {};
  auto moved = store::rehome_founder(store, AccountId(**local), cloud);
  if (!moved) return fail(moved.error());
  if (*moved > 0) std::fprintf(stderr, "%s\n", fmt::format(kRehomed, *moved).c_str());
  return store::sync_set(store, kLocalAccountKey, "");
}

}  // namespace ovel::agents
