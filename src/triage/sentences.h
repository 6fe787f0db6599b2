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

// The triage run. A chain passed over for too little prose, with the count
// of its prose in bytes.
inline constexpr std::string_view kTooLittleProse = "only {} characters of human prose that could carry work";
// The action text of the extraction row of an unreadable answer: cut off at
// the output limit, or, with no problem sentence from the reading, unreadable.
inline constexpr std::string_view kCutOff = "the answer was cut off at the token limit";
inline constexpr std::string_view kUnparseable = "unparseable";
// The report's model when none was passed, and the model stamped on a chain
// passed over.
inline constexpr std::string_view kRouteDefault = "(route default)";
inline constexpr std::string_view kStarved = "(starved)";
// What the activity list shows while the run reads.
inline constexpr std::string_view kReading = "Reading";

}  // namespace ovel::triage::sentences
