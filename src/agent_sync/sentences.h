// Every sentence of the agents sync, in one place.
#pragma once

#include <string_view>

namespace ovel::agent_sync {

// One trouble line: the agent's name and the reason.
inline constexpr std::string_view kTrouble = "{}: {}";

}  // namespace ovel::agent_sync
