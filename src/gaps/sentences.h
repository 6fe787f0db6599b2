// The sentences of the gap questions and of the command that raises them.
#pragma once

#include <string_view>

namespace ovel::gaps::sentence {

// The question filed about a sender: the display name, else the address.
inline constexpr std::string_view kWhoIs = "Who is {}, and how do you know them?";

inline constexpr std::string_view kNowhereToFile =
    "Ovel has nowhere to file a question yet. Connect a mailbox, or sign in.";

}  // namespace ovel::gaps::sentence
