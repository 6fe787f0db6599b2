// A chat question read into one intent, or declined with a refusal, without
// a model.
//
// The question is rewritten into a canonical lower-case form (greetings,
// politeness and trailing punctuation stripped, contractions expanded), then
// refused when it may carry a second request, a quote, a link or a request to
// act, and only then matched against the rule table. A question the local
// answerer declines goes on to a model, so declining is always safe.
#pragma once

#include <string>
#include <string_view>

#include "intent/intent.h"

namespace ovel::intent {

// The canonical form every refusal test and rule pattern sees: curly quotes
// and backticks read as straight quotes, full Unicode lower case, white space
// collapsed to single spaces, leading and trailing framing ("hey ovel,",
// "please", "can you", "?", "thanks") removed until nothing changes, and then
// contractions expanded ("what's" and "whats" to "what is").
std::string normalise(std::string_view question);

// The intent of `question`, or why it is declined. `today` is the founder's
// local calendar date; only time phrases use it. Never fails otherwise: any
// input, however long or strange, gives an intent or a refusal.
Parsed parse(std::string_view question, Date today);

}  // namespace ovel::intent
