// Forgetting stored one-time codes: every stored text of one account's
// ledger that the redaction rule changes is rewritten in place with the
// redacted form.
//
// A model reading a conversation can copy a sign-in code or a password into
// an obligation's action or quote; screening withholds new claims that hold
// one, and this goes back over what is already kept: the obligations' two
// texts, the notes of their decisions and the two texts of the extraction
// record, in that order. A cheap pattern (four digits in a row, or "pwd" or
// "passw" in any ASCII case) picks the rows worth reading; whether a text
// changes is obligations::redact_one_time_codes' decision alone. Ids,
// verdicts, sources and times are never touched, so no standing moves.
#pragma once

#include <cstdint>
#include <stop_token>

#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

// Rewrites the account's texts that hold a code and answers how many rows it
// rewrote; a second run over the same data answers 0. Holds the writer's
// lock for the whole run; each update commits by itself, so the first
// failure ends the scrub with its sentence and the rows rewritten before it
// stay rewritten. A NULL text is never selected.
[[nodiscard]] Result<std::uint64_t> scrub_one_time_codes(Store& store, const text::AccountId& account,
                                                         std::stop_token stop = {});

}  // namespace ovel::store
