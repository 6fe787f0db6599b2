// The AI settings' sentences, in one place.
#pragma once

#include <string_view>

namespace ovel::providers::sentence {

inline constexpr std::string_view kAgentsNotOnOvel =
    "Agents can't run on Ovel AI. Choose where they run in Integrations \u203a AI.";

}  // namespace ovel::providers::sentence
