// The chief of staff's definition (see chief.h).
#include "agents/chief.h"

#include <string>

#include "agents/sentences.h"

namespace ovel::agents {

// Builds a complete Agent in memory and stores nothing, so saving it is left to the caller. The id
// comes from new_id on each call, which means calling twice for one account gives two separate
// records, not the same one again. The built-in texts and `now` are copied into strings the record
// owns.
Agent chief_of_staff_agent(const text::AccountId& account, std::string_view now) {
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

}  // namespace ovel::agents
