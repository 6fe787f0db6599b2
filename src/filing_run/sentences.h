// What the filing run, its review and the founder's undo say: the lines
// written to standard error, the step's sentence, and the undo's refusals.
#pragma once

#include <string_view>

namespace ovel::filing::sentence {

inline constexpr std::string_view kCouldNotReview = "could not review what Ovel added: {}";
inline constexpr std::string_view kCouldNotReadTask = "could not read a task Ovel added: {}";
inline constexpr std::string_view kCouldNotTakeBack = "could not take back a task Ovel added: {}";
inline constexpr std::string_view kCouldNotAdd = "could not add to your tasks: {}";
inline constexpr std::string_view kTaskListUnreachable = "could not reach your task list to add what Ovel is sure of";

inline constexpr std::string_view kNotOvels = "Ovel did not add this task, so there is nothing of Ovel's to undo.";
inline constexpr std::string_view kAlreadyUndone = "Already undone.";
inline constexpr std::string_view kFoundersOwn = "You added this task yourself, so Ovel will not remove it.";
inline constexpr std::string_view kChangedSince =
    "You have changed this task since Ovel added it, so it is yours now and Ovel will not remove it.";

}  // namespace ovel::filing::sentence
