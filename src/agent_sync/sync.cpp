// The agents sync (see sync.h).
#include "agent_sync/sync.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "agent_sync/remote.h"
#include "agent_sync/sentences.h"
#include "cloud/calls.h"
#include "rt/clock.h"
#include "store/assistant/agents.h"

namespace ovel::agent_sync {

using agents::Agent;

namespace {

// The pointer refers into `list` and holds only while that vector is unchanged; null means no
// record has the id.
const cloud::RemoteAgent* find_by_id(const std::vector<cloud::RemoteAgent>& list, std::string_view id) {
  auto it = std::ranges::find_if(list, [&](const cloud::RemoteAgent& r) { return r.id == id; });
  return it == list.end() ? nullptr : &*it;
}

std::string trouble(std::string_view name, std::string_view why) { return fmt::format(kTrouble, name, why); }

}  // namespace

// Both lists are read before anything is written, and both passes work from these two snapshots. A
// failure of either read therefore leaves the cloud and the store untouched.
Result<SyncedAgents> sync_definitions(auth::AuthState& auth, store::Store& store, const text::AccountId& account,
                                      std::stop_token stop) {
  auto page = cloud::agents(auth, stop);
  if (!page) return fail(std::move(page.error().message));
  auto local = store::agents(store, account);
  if (!local) return fail(std::move(local.error()));

  SyncedAgents out;
  for (const Agent& agent : *local) {
    const cloud::RemoteAgent pushed = to_remote(agent);
    const cloud::RemoteAgent* copy = find_by_id(page->agents, agent.id);
    if (copy && !differs(*copy, pushed)) {
      ++out.already_there;
      continue;
    }
    // A null `copy` means the cloud has no record with this id, so one is created; otherwise the
    // existing one differs and is patched.
    auto sent = copy ? cloud::patch_agent(auth, pushed, stop) : cloud::create_agent(auth, pushed, stop);
    if (!sent) {
      out.trouble.push_back(trouble(agent.name, sent.error().message));
      continue;
    }
    // The conditional names one of the two counters itself, not a copy, so the increment lands in
    // `out`.
    ++(copy ? out.updated : out.pushed);
  }

  const text::Instant now = rt::clock().now();
  for (const cloud::RemoteAgent& remote : page->agents) {
    // Tested before the execution site, so an agent already handled in the first pass is not
    // counted again as not ours.
    const bool listed = std::ranges::any_of(*local, [&](const Agent& a) { return a.id == remote.id; });
    if (listed) continue;
    if (!runs_on_desktop(remote)) {
      ++out.not_ours;
      continue;
    }
    auto pulled = from_remote(remote, account.view(), now);
    if (!pulled) {
      out.trouble.push_back(trouble(remote.name, pulled.error()));
      continue;
    }
    // Unlike a mapping failure, which concerns one record, a failed save ends the sync, and the
    // counts and trouble lines gathered so far are not returned.
    if (auto saved = store::put_agent(store, *pulled); !saved) return fail(std::move(saved.error()));
    ++out.pulled;
  }
  return out;
}

}  // namespace ovel::agent_sync
