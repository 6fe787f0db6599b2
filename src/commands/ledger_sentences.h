// What the ledger commands say themselves. The store's, the cloud's and the
// filing desk's sentences pass through unchanged.
#pragma once

#include <string_view>

namespace ovel::commands::ledger::sentence {

inline constexpr std::string_view kNotAVerdict = "not a verdict this build understands: {}";
inline constexpr std::string_view kNotAKind = "not a kind this build knows: {}";
inline constexpr std::string_view kNotAChoice = "not a choice this build knows: {}";
inline constexpr std::string_view kNoLongerInLedger = "that obligation is no longer in the ledger";
inline constexpr std::string_view kAlreadyOnTheList = "already on your task list \u2014 task {}";

// Standard-error lines of index_triage.
inline constexpr std::string_view kRederived = "re-derived whose move for {} obligation(s)";
inline constexpr std::string_view kCouldNotRederive = "could not re-derive whose move: {}";
inline constexpr std::string_view kRetired =
    "retired {} obligation(s) \u2014 {} on a passed deadline, {} because the ask itself was old";
inline constexpr std::string_view kCouldNotAge = "could not age obligations: {}";

}  // namespace ovel::commands::ledger::sentence
