// Whose move each obligation is: the ball of a claim read from a
// conversation, and the ball-in-court column re-derived from the
// obligation's debtor and the founder's addresses.
//
// The ball follows the founder's identity, which changes when the founder
// signs in, connects a mailbox or adds or removes an alias; a person's ruling
// fixes the debtor but never the ball. The recomputation is idempotent: a
// second run over the same owner set changes nothing and answers 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>

#include "noise/owner.h"
#include "obligations/claim.h"
#include "store/mail/work_queues.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Whose move an obligation is. The order is the numeric code.
enum class Ball : std::uint8_t { me = 0, them = 1, shared = 2 };

// "me", "them", "shared": the stored word.
std::string_view as_str(Ball ball);

// Whose move it is after the traffic of the conversation later than `after`
// (received_at compared as text; every message without a bound): them when
// the founder wrote last, me when someone else did, shared when nobody wrote
// or both last wrote at the same instant. A message is the founder's when it
// reads as outbound, or has no readable direction and a sender who is one of
// the founder's; someone else's when it reads as inbound, or has no
// readable direction (or "unknown") and a sender who is not (an empty
// sender included). Drafts count for nobody.
Ball whose_move_after(std::span<const TriageMessage> messages, const noise::Owner& owner,
                      std::optional<std::string_view> after = std::nullopt);

// The ball of a claim: me when its debtor is the founder, them when it is
// someone else; for a debtor that cannot be placed, whose_move_after the
// claim's evidence message (every message when the evidence is not among
// them).
Ball whose_move_for(const obligations::Claim& claim, std::span<const TriageMessage> messages,
                    const noise::Owner& owner);

// The ball rule: "me" when the founder owes (obligations::owes_from), "them"
// when someone else does; when the debtor cannot be placed (names only, no
// address), the current ball when it is "me" or "them", else "shared". The
// answer is static text.
std::string_view ball_for(std::string_view owed_by, std::string_view current, const noise::Owner& owner);

// Applies the ball rule to every obligation of every account and answers how
// many rows changed. Reads and updates in one write transaction, so a debtor
// changed by another writer cannot be overwritten with a ball worked out from
// the old one; a failure rolls the whole recomputation back and answers
// SQLite's text. An owner set without addresses is not refused: every
// addressed debtor is then someone else's.
[[nodiscard]] Result<std::int64_t> recompute_ball_in_court(Store& store, const noise::Owner& owner,
                                                           std::stop_token stop = {});
[[nodiscard]] Result<std::int64_t> recompute_ball_in_court(Conn& conn, const noise::Owner& owner);

}  // namespace ovel::store
