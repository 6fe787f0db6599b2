// Set-based corrections of who owes an obligation, and the open actions of
// one conversation.
//
// The debtor comes from the model's reading and can be wrong in two ways
// the rules can see: a question put to the founder recorded as owed by the
// person who asked it (or by somebody not on the message at all), and a
// promise recorded as owed by the person it was made to. Both passes move
// the debtor to where the rules say it belongs and set the ball to match;
// neither touches an obligation a person has ruled on, and neither writes to
// the decision log: the changed row and the count are the only record. A
// second run over the same ledger and owner changes nothing.
//
// Each pass reads its candidates on a reader, judges them without any lock,
// and writes under one hold of the writer's lock in one transaction; an
// update names the debtor as read, so a row another writer changed in
// between is left alone and not counted.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "noise/owner.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

// Questions to the reader owed by their own sender, or (when the message
// lists recipients) by somebody who is no party to it, re-attributed to the
// founder's first address. Answers the rows changed; 0 for an owner set
// without addresses.
[[nodiscard]] Result<std::int64_t> reattribute_questions(Store& store, const noise::Owner& owner,
                                                         std::stop_token stop = {});

// Promises re-attributed to their speaker: to the founder's first address
// when the founder wrote them, else to the sender as written (trimmed),
// never to a machine address. Answers the rows changed; 0 for an owner set
// without addresses.
[[nodiscard]] Result<std::int64_t> reattribute_promises(Store& store, const noise::Owner& owner,
                                                        std::stop_token stop = {});

// The action texts of the chain's obligations that stand open (or have no
// decision), in no set order.
[[nodiscard]] Result<std::vector<std::string>> open_actions_on_chain(Store& store, const text::ChainId& chain);

}  // namespace ovel::store
