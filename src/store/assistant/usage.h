// Tokens spent per day on each paid model provider: the table that makes the
// founder's daily cap a cap. Written after every paid call (through the
// provider settings' own Store), read before the next one.
//
// One row per local calendar day ("YYYY-MM-DD" in the founder's zone, chosen
// by the caller), provider ("claude", "openai") and flavour ("cli", "api");
// rows accumulate and are never deleted here.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Adds one call's tokens to the day's row of the provider and flavour (made
// when missing) and counts the call, in one statement.
[[nodiscard]] Status usage_add(Store& store, std::string_view day, std::string_view provider,
                               std::string_view flavour, std::int64_t input_tokens, std::int64_t output_tokens);

// Input plus output tokens of the day and provider over both flavours; 0 when
// the day has no row.
[[nodiscard]] Result<std::int64_t> usage_total(Store& store, std::string_view day, std::string_view provider);

}  // namespace ovel::store
