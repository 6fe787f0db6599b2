// The two texts of the triage request and whose move each claim is.
//
// The system prompt is fixed apart from its one "{{LESSONS}}" slot, where
// the lessons block tells the model how often the founder has already thrown
// out what it proposed from each class of mail. The conversation prompt
// gives today's date, facts computed from the conversation (never left to
// the model to infer), the conversation's summary when there is one, and the
// new messages, each under a header line and fenced as outside text. Mail
// puts the subject and the sender on the header line, outside the fence, so
// a line break or a fence marker in them is defused there: a subject must
// not be able to start a message of its own. Pure apart from the fence's
// tag draw; safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fence/fence.h"
#include "noise/owner.h"
#include "store/ledger/ball.h"
#include "store/ledger/extractions.h"
#include "store/mail/chains.h"
#include "store/mail/work_queues.h"
#include "text/time.h"

namespace ovel::triage {

// The extraction instructions: 35 lines and a line feed, 1,479 bytes, with
// one "{{LESSONS}}" slot.
extern const std::string_view kSystemPrompt;

// The system prompt with every "{{LESSONS}}" replaced by `lessons`.
std::string system_prompt(std::string_view lessons);

// The lessons block: of the lessons with 3 or more dismissals, the four
// most dismissed (equal counts in the given order), one line each between
// a heading and a closing sentence; empty when none qualifies.
std::string lessons_block(std::span<const store::Lesson> lessons);

// The conversation prompt for one reading of `chain`: its message count and
// summary, its messages for this reading (oldest first), the founder's
// addresses and the current time. Bodies are the prose the sender wrote
// (footers cut), at most 1,500 characters and then "…", each fenced with a
// tag from `random`.
std::string build_prompt(const store::StoredChain& chain, std::span<const store::TriageMessage> messages,
                         const noise::Owner& owner, text::Instant now,
                         const fence::RandomSource& random = fence::system_random());

// Whose move a claim is, and whose move after a point of the conversation
// (store/ledger/ball.h: the obligation write records the same ball).
using store::Ball;
using store::whose_move_after;
using store::whose_move_for;

}  // namespace ovel::triage
