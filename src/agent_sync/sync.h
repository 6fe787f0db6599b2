// The agents sync: one account's agent definitions and the cloud's agent
// records brought into step. What this machine lists wins: its agents are
// created in the cloud, or their cloud copy changed where it differs; cloud
// agents meant for the desktop that this machine does not list are saved
// here (approved, workers, made by "person"). Nothing is archived or
// deleted on either side, and the local row of a pushed agent is never
// changed by the push.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/state.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::agent_sync {

// What one sync did. JSON keys in field order: pushed, updated, pulled,
// alreadyThere, notOurs, trouble.
struct SyncedAgents {
  std::uint64_t pushed = 0;         // local agents created in the cloud
  std::uint64_t updated = 0;        // local agents whose cloud copy was changed
  std::uint64_t pulled = 0;         // cloud agents saved here
  std::uint64_t already_there = 0;  // local agents whose cloud copy already matched
  std::uint64_t not_ours = 0;       // cloud agents not meant for this machine
  // One sentence per agent whose sync failed, "{name}: {reason}", in the
  // order met.
  std::vector<std::string> trouble;

  friend bool operator==(const SyncedAgents&, const SyncedAgents&) = default;
};

constexpr auto json_shape(text::Tag<SyncedAgents>) {
  using R = SyncedAgents;
  return text::shape<R>("SyncedAgents",                               //
                        text::member("pushed", &R::pushed),            //
                        text::member("updated", &R::updated),          //
                        text::member("pulled", &R::pulled),            //
                        text::member("alreadyThere", &R::already_there),  //
                        text::member("notOurs", &R::not_ours),         //
                        text::member("trouble", &R::trouble));
}

// One GET of the cloud's agents, then for each live local agent of the
// account (list order) a PATCH when its cloud copy differs, a POST when it
// has none, nothing when it matches; then each cloud record (list order)
// that no live local agent has the id of is pulled when its execution site
// is exactly "desktop" (from_remote stamped once, for `account`) and
// counted as not ours otherwise. A failed push, change or mapping goes to
// `trouble` and the sync goes on; the fetch, the local read and a pulled
// agent's save end it with their sentence (what was written stays). Blocks;
// one request at a time, each with a fresh token.
[[nodiscard]] Result<SyncedAgents> sync_definitions(auth::AuthState& auth, store::Store& store,
                                                    const text::AccountId& account, std::stop_token stop = {});

}  // namespace ovel::agent_sync
