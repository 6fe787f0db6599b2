// The problem sentences of the triage module, each in one place.
#pragma once

#include <string_view>

namespace ovel::triage::sentences {

// Reading the model's answer.
inline constexpr std::string_view kNoArray = "no array in the answer";
inline constexpr std::string_view kClosesBeforeOpens = "the array closes before it opens";
// The reader's class of error ("Syntax", "Eof"), the line and the column.
inline constexpr std::string_view kUnreadableJson = "{} at line {} column {}";
// The unreadable elements and the length of the array.
inline constexpr std::string_view kWrongShape = "{} of {} elements had the wrong shape";

}  // namespace ovel::triage::sentences
