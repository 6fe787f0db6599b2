// The sentences of the gap questions and of the command that raises them.
#pragma once

#include <string_view>

namespace ovel::gaps::sentence {

// The question filed about a sender: the display name, else the address.
inline constexpr std::string_view kWhoIs = "Who is {}, and how do you know them?";

inline constexpr std::string_view kNoOwnAddress =
    "Ovel does not know your own email address yet. Connect a mailbox, or sign in.";
inline constexpr std::string_view kNowhereToFile =
    "Ovel has nowhere to file a question yet. Connect a mailbox, or sign in.";
// One line on the standard error stream; the cloud error's sentence in place.
inline constexpr std::string_view kCouldNotRefresh = "could not refresh the owner set from Ovel: {}\n";

}  // namespace ovel::gaps::sentence
