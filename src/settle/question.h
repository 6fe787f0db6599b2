// Whether a later message settled an open obligation: the text the model is
// shown, the instructions it answers, and the reading of its answer.
//
// The model is asked one narrow question and its "yes" is trusted only with
// a sentence that stands in the conversation as shown (folded for case and
// white space) and is more than the claim or its evidence quote again. Pure
// apart from the fence's tag draw.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fence/fence.h"
#include "store/mail/message.h"

namespace ovel::settle {

// The system prompt of every settle question (828 bytes, ending in a line feed).
extern const std::string_view kSettleInstructions;

// "THE CLAIM:", the claim; "IT WAS TAKEN FROM:", the evidence; "THE
// CONVERSATION SINCE:", then each message under "\n--- {sender} — {received}\n"
// with its body, else its snippet, else "(no text)", and a line feed. With
// `fence` every piece of mail (the evidence and each message's text) is
// wrapped as outside text from "mail", so that no mail can pose as the
// instructions; without it the text is the source the answer's quote is
// checked against.
std::string render(std::string_view claim, std::string_view taken_from, std::span<const store::StoredMessage> messages,
                   bool fence, const fence::RandomSource& random = fence::system_random());

// What one answer says.
struct Settled {
  enum class Kind { no, unsupported, settled };
  Kind kind = Kind::no;
  std::string quote;  // the settling sentence, for `settled` only

  friend bool operator==(const Settled&, const Settled&) = default;
};

// "settled: yes" in any ASCII case, else no; then the rest of the line after
// the first "quote:" (any case), trimmed of white space, then of '"', then of
// white space again: settled when it has at least 12 characters and its fold
// stands in the fold of `source`; otherwise yes but unsupported.
Settled settled(std::string_view answer, std::string_view source);

// True when the quote, folded, is the action or the evidence quote, or a
// part of the evidence quote.
bool merely_restates(std::string_view quote, std::string_view action, std::string_view evidence_quote);

// Every run of Unicode white space as one space, none at either end, every
// letter lower-cased.
std::string fold(std::string_view text);

}  // namespace ovel::settle
