// The text forms claim screening reads a conversation and a claim in.
//
// Quotes are compared folded (white space collapsed, lower-cased) against the
// prose of each message, never its quoted history or footers, so a claim can
// only rest on words the sender wrote in that message. Actions are compared
// by content words. Pure functions over borrowed texts; safe from any
// thread; nothing throws.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "obligations/fold.h"
#include "obligations/merge.h"
#include "store/mail/work_queues.h"

namespace ovel::triage {

// Folded text and stems are the rule library's own.
using obligations::fold;
using obligations::stem;

// The shortest folded quote that can anchor a claim, in bytes.
inline constexpr std::size_t kShortestQuote = 12;

// The content words of a text as screening counts them: lower-cased, cut at
// every character that is not a Unicode letter or digit, pieces under 3
// bytes and 37 stop words dropped (the merge rules' 34 and "can", "could",
// "would"), each stemmed. A set.
obligations::ContentWords content_words(std::string_view text);

// The subject, when the message has one, then "\n\u001F\n", then the prose
// the sender wrote (summarise::prose with footers stripped) of the body, or
// of the snippet when there is no body.
std::string message_text(const store::TriageMessage& message);

// The conversation for the date test, messages oldest first: for each, its
// received time, "\n", its message text and "\n".
std::string source_text(std::span<const store::TriageMessage> messages);

// True when the folded quote is at least 12 bytes long and occurs in
// `folded_text`, which the caller has folded.
bool is_verbatim(std::string_view quote, std::string_view folded_text);

// is_verbatim against the folded message text of `message`.
bool quoted_in(std::string_view quote, const store::TriageMessage& message);

// True when the quote starts (past white space) with a dash, an asterisk, a
// bullet or a one- or two-digit number with "." or ")", then white space.
bool is_a_listed_step(std::string_view quote);

// True when the action has fewer than two content words besides fillers
// ("now", "asap", "soon", "today", "immediately", ...): it needs a verb and
// an object.
bool names_no_object(std::string_view action);

// True when the due words name no day the source does not: the date guard of
// summaries drops nothing from them and leaves something that is not blank,
// and every day-first mention in them ("14 August") names a day the source
// names in some notation ("August 14", "8/14", "14 Aug", an ISO date).
bool date_is_grounded(std::string_view due, std::string_view source);

}  // namespace ovel::triage
