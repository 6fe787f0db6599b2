// Reading the triage model's answer into claims.
//
// A local model answers in free text that should hold one JSON array, one
// element per thing owed; it may think aloud first ("<think>...</think>"),
// wrap the array in an object or in prose, put raw line breaks inside its
// strings, write a field under another name or as a list of seven values,
// or run out of output tokens half way. The reading here is lenient where a
// model is sloppy and strict where a guess could invent an obligation: an
// element of the wrong shape is counted and skipped, never read by halves.
// Pure functions; no store, no clock; safe from any thread; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/claim.h"

namespace ovel::triage {

struct ClaimReading {
  // In the order of the array; always empty when `problem` is anything but
  // the count of wrong-shaped elements.
  std::vector<obligations::Claim> claims;
  // "no array in the answer", "the array closes before it opens", "{class}
  // at line {n} column {n}" (class Syntax or Eof; line and column from 1,
  // the column in characters, both in the text from the first "["), or "{n}
  // of {n} elements had the wrong shape"; none when every element read.
  std::optional<std::string> problem;

  friend bool operator==(const ClaimReading&, const ClaimReading&) = default;
};

// The claims of the answer. Reasoning blocks go first; the text from the
// first "[" to the last "]" is read as one JSON array after raw control
// characters inside its strings are escaped. A key written twice keeps its
// last value. An object element is read by key ("action", "owedBy" or
// "owner" or "owed_by", "quote", "messageId" or "id" or "message_id",
// "status", "due", "confidence"; two names of one field make it
// unreadable), an array element by position (exactly those seven values);
// texts must be strings and the confidence a number, null counting as
// absent. An element without an action, quote or message id that holds
// something other than white space is dropped without being counted. The
// status reads "done", "completed", "resolved", "not_owed" and "not owed"
// exactly, anything else as open; due words that are blank or "null" are
// none; the confidence defaults to 0.5 and is clamped to 0..1. Numbers out
// of range, nesting deeper than 512 and invalid UTF-8 are Syntax problems.
[[nodiscard]] ClaimReading parse_claims_detail(std::string_view answer);

// The text without its reasoning blocks: from "<think>" (or, only in a text
// that holds no "<think>", "<thinking>") through the next "</think>" (or,
// when there is none, "</thinking>"), repeatedly; an unclosed block takes
// the rest of the text with it. Tags are matched exactly, case-sensitively.
std::string without_reasoning(std::string_view text);

// True when the answer, reasoning removed, is an explicit "nothing": from
// its first "[" through its last "]" only brackets, spaces, tabs, carriage
// returns and line feeds ("[]", "[ \n ]", "[[]]"; never "[{}]" or "[null]").
bool answered_nothing(std::string_view answer);

// Raw tab, line feed, carriage return and the other characters below
// U+0020 inside JSON strings written as escapes ("\t", "\n", "\r",
// "\u001f"); the character after a backslash is copied as it stands and
// never toggles the string. Outside strings nothing changes.
std::string escape_raw_controls(std::string_view json);

}  // namespace ovel::triage
