// Clause and completion rules: small pure functions over the two texts of one
// obligation, its action (what is owed, in the model's words) and its
// evidence quote (the words of the message it was read from).
//
// They pick the sentence and the clauses of the quote that carry the action,
// tell an offer or an ask that waits on the reader's wish from a plain ask,
// tell whether the quote reports the action as already done, and tell a
// machine-written time stamp from a due date. Every function takes the quote
// first and the action second, borrows its texts, never fails and is safe
// from any number of threads. Texts are UTF-8; the patterns see nothing in a
// text that is not (text/regex.h), so such text matches no rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ovel::obligations {

// The distinct words of a text: fully lower-cased, cut at every character
// that is not a Unicode letter or number (apostrophes, hyphens and
// underscores cut too), pieces of fewer than 3 characters dropped.
using WordSet = std::unordered_set<std::string>;
WordSet words_of(std::string_view text);

// The sentence of the quote that shares the most words with the action: the
// quote is cut at ".", "!", "?" and line feeds (which belong to no sentence)
// and each piece trimmed; the first piece with the highest count wins, even
// a count of 0. A quote with no non-empty piece gives the whole quote,
// untrimmed. The result is a slice of `quote`.
std::string_view sentence_for(std::string_view quote, std::string_view action);

// The clauses of that sentence that matter, never empty: the clauses before
// the best one that open with a condition ("if", "once", "feel free", ...),
// in order, then the best clause (the one sharing the most words with the
// action), always last. Slices of `quote`.
std::vector<std::string_view> clauses_for(std::string_view quote, std::string_view action);

// Whether an ask is an offer, waits on the reader's wish, or neither; ordered
// from strongest to weakest.
enum class Condition : std::uint8_t { Offer = 0, Gated = 1, Unconditional = 2 };

// The strongest class of the action itself and of each chosen clause of the
// quote: one clause that is an offer makes the whole ask an offer.
Condition conditional(std::string_view quote, std::string_view action);

// The completed forms of a lower-case verb: the forms of the irregular table
// ("send" → "sent"; "launch" → "launched", "live") in table order, else the
// regular guesses "{}ed", "{}d", "{}ied" (for a final "y" only) and the
// doubled last letter with "ed", in that order.
std::vector<std::string> completed_forms(std::string_view verb);

// True when the quote reports the action as done ("I have already sent the
// deck"), or as now resting with someone else ("pending host approval"). A
// sentence that asks, sets a condition or hedges reports nothing. The
// completion pattern is built for this call from the action's verb; a
// pattern that cannot be built counts as no match.
bool reports_done(std::string_view quote, std::string_view action);

// True when the text holds a clock time with seconds ("09:30:15") or a date
// directly followed by a clock time ("2024-05-01T09:30"): a time stamp, not a
// due date.
bool is_machine_written(std::string_view text);

}  // namespace ovel::obligations
