// The chief of staff every account gets, as a record: the built-in
// definition that store::ensure_chief_of_staff and
// store::ensure_local_chief_of_staff seed when an account has none.
#pragma once

#include <string_view>

#include "agents/agent.h"
#include "text/id.h"

namespace ovel::agents {

// The seeded chief of staff of `account`, stamped `now`: "Ovel", role "cos",
// the built-in remit and prompt, tier pipeline, the default route, may
// create agents, depth 0, made by "seed" and approved at once.
Agent chief_of_staff_agent(const text::AccountId& account, std::string_view now);

}  // namespace ovel::agents
