// Whose move each obligation is: the ball-in-court column re-derived from the
// obligation's debtor and the founder's addresses.
//
// The ball follows the founder's identity, which changes when the founder
// signs in, connects a mailbox or adds or removes an alias; a person's ruling
// fixes the debtor but never the ball. The recomputation is idempotent: a
// second run over the same owner set changes nothing and answers 0.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>

#include "noise/owner.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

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
