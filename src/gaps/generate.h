// Raising questions about frequent senders the founder memory does not know.
//
// Generation runs on request only and keeps no state of its own: it re-reads
// the mail, the memory and the gap table every time. It is idempotent,
// because a gap is identified by its account, subject (the sender address)
// and question: a second run files nothing new, and a question the founder
// answered or dismissed is never raised again. As the question carries the
// display name, a sender whose first display name changed can be asked about
// once more in the new words.
#pragma once

#include <cstdint>
#include <stop_token>

#include "noise/owner.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::gaps {

// A sender counts once they wrote in this many conversations.
inline constexpr std::uint64_t kMinConversations = 3;

// What one run found: the senders of at least kMinConversations
// conversations (`considered`), those of them the memory knows
// (`alreadyKnown`) and those a question is filed about, new or there before
// (`raised`).
struct GapReport {
  std::uint64_t considered = 0;
  std::uint64_t already_known = 0;
  std::uint64_t raised = 0;

  friend bool operator==(const GapReport&, const GapReport&) = default;
};

constexpr auto json_shape(text::Tag<GapReport>) {
  using R = GapReport;
  return text::shape<R>("GapReport", text::member("considered", &R::considered),
                        text::member("alreadyKnown", &R::already_known), text::member("raised", &R::raised));
}

// Files "Who is {}, and how do you know them?" under `account` for every
// sender of the account's mail with at least kMinConversations
// conversations whose display name does not lead to a stated entry under
// `people` in the founder memory. A sender without a display name (or with
// a blank one) is asked about by address and never looked up; a name that
// forms no memory address is asked about by name. The candidate scan reads
// a snapshot and never holds the writer's lock. The first store failure
// ends the run with its text: the counts go, the gaps already filed stay.
[[nodiscard]] Result<GapReport> generate(store::Store& store, const text::AccountId& account,
                                         const noise::Owner& owner, std::stop_token stop = {});

}  // namespace ovel::gaps
