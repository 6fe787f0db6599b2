// The sentences of the eras module, in one place.
#pragma once

#include <string_view>

namespace ovel::eras::sentences {

// Fixed wording of the module, kept as constants in which each {} stands for one argument, so code
// that formats a sentence must pass matching values in order.
inline constexpr std::string_view kNoSuchEra = "no such era in this mailbox";
inline constexpr std::string_view kNotARuling = "not a ruling: {}";
inline constexpr std::string_view kNameNeeded = "a new name is needed";
inline constexpr std::string_view kEndDate = "an end date reads YYYY-MM-DD";
inline constexpr std::string_view kNotATime = "not a time: {}";

inline constexpr std::string_view kEndedOn = "you marked it ended on {}";
inline constexpr std::string_view kLatestWas = "its latest message was {}";
// Takes two values: the date first, then the number of days.
inline constexpr std::string_view kNothingSince = "nothing since {}, more than {} days ago";
inline constexpr std::string_view kNoDate = "none of its conversations carries a usable date";

}  // namespace ovel::eras::sentences
