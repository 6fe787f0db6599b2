// The ordered rule table that reads a normalised question into an intent.
//
// Each rule is a pattern over the whole question and a builder that reads the
// match into the intent's fields. The parser tries the rules in order and the
// first builder that gives an intent decides, so the order is behaviour: a
// question two patterns accept goes to the earlier rule. A builder's refusal
// only stands when no later rule gives an intent.
//
// The table is compiled once, on first use, and shared read-only by every
// thread. A malformed table stops the process on that first use, never
// because of a particular question.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "intent/intent.h"
#include "text/regex.h"

namespace ovel::intent {

// The three pieces many patterns share, written in the table as ⟨MAIL⟩,
// ⟨WHEN⟩ and ⟨WHO⟩ and replaced verbatim before compiling. ⟨WHEN⟩ only bounds
// a time phrase's shape (the date grammar reads it); ⟨WHO⟩ is a full address
// or one to three words, taken as short as the rest of the pattern allows.
inline constexpr std::string_view kMail = R"re((?:e-?mails?|messages?|mail))re";
inline constexpr std::string_view kWhen =
    R"re((?P<when>today|tonight|yesterday|tomorrow|overnight|last night|this morning|this week|last week|next week|this month|last month|recently|lately|overdue|late|past due|so far today|the weekend|over the weekend|this weekend|last weekend|while i slept|while i was asleep|in the (?:last|past) [a-z0-9 ]+|the (?:last|past) [a-z0-9 ]+|this past week|since [a-z0-9 -]+|on [a-z0-9-]+|last [a-z0-9 ]+|next [a-z]+|[0-9]{4}-[0-9]{2}-[0-9]{2}|monday|tuesday|wednesday|thursday|friday|saturday|sunday))re";
inline constexpr std::string_view kWho =
    R"re((?P<who>[a-z0-9._%+'-]+@[a-z0-9.-]+\.[a-z]{2,}|@?[a-z][a-z0-9'.-]*?(?: [a-z][a-z0-9'.-]*?){0,2}?))re";

// A builder reads a match of its rule's pattern, with the founder's local
// date, into an intent or a refusal.
using Builder = Parsed (*)(const text::Match& m, Date today);

struct Rule {
  text::Regex pattern;
  Builder build;
};

// The 120 rules in order, compiled on first use.
const std::vector<Rule>& rules();

// Checks and compiles pattern texts, in order. A text that does not begin
// with "^" and end with "$" stops the process with "unanchored pattern: {}";
// one the engine refuses stops it with "bad pattern {}: {}" (the text, then
// the engine's message). Every text is checked before any is compiled.
std::vector<text::Regex> compile_anchored(std::span<const std::string> texts);

}  // namespace ovel::intent
