// The founder's daily token caps on the two paid providers: what every paid
// call spends is counted per local day, and a new call is refused once the
// day's count has reached the provider's cap. The command-line tool and the
// HTTP API of one provider count under the one cap.
//
//   if (auto go = usage::check_in(providers::STORE.get(), p); !go) return refuse(go.error());
//   ... the call ...
//   usage::record(p, flavour, input_tokens, output_tokens);
//
// The cap is checked before a call and the tokens booked after it, so calls
// already under way when the cap is reached still finish and are booked;
// two checks at the same moment may both let a call through. Store errors
// never stop a call: an unreadable count is 0 and a failed booking is lost.
#pragma once

#include <cstdint>
#include <string>

#include "providers/actions.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::usage {

// Goes ahead without a store or a cap; refuses with the founder's sentence
// once today's input plus output tokens are at or above the cap.
[[nodiscard]] Status check_in(store::Store* store, providers::Provider provider);

// Books one call on today's row of the provider and flavour, through
// providers::STORE; nothing when it has not been attached.
void record(providers::Provider provider, providers::Flavour flavour, std::uint64_t input_tokens,
            std::uint64_t output_tokens);

// Input plus output tokens today over both flavours; 0 without a store or
// when the store cannot read.
std::uint64_t used_today_in(store::Store* store, providers::Provider provider);

// Today's local date by the process clock and its zone, "YYYY-MM-DD".
std::string today();

// The count's decimal digits, "," between groups of three from the right.
std::string group(std::uint64_t n);

}  // namespace ovel::usage
