// Retention of the debug-call ring (the recent outbound calls and model turns
// the settings' debug viewers show). The ring's writer and readers join this
// header with the debug log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Deletes the debug calls whose `at` is earlier than `cutoff` (compared as
// text); answers how many.
[[nodiscard]] Result<std::int64_t> expire_debug_calls(Store& store, std::string_view cutoff);

// One day (86,400 s) before now in the long form the debug log stamps its
// rows with: offset "+00:00" and as many fractional digits as the instant
// needs ("2026-03-01T08:30:00.120+00:00"). The two forms of instant must not
// be mixed in one comparison.
std::string debug_call_cutoff();

}  // namespace ovel::store
