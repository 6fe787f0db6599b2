// Rulings on obligations: the founder's own, the assistant's closure of an
// obligation a later message settled, its housekeeping closure of a
// duplicate ask, and the test that tells the assistant whether it may still
// rule at all.
//
// Each ruling is one appended row of the decision log (decisions.h), stamped
// with store::now_iso(). The assistant never overrides a person: its writers
// ask accepts_automated_ruling first, and a person's ruling that lands
// between that answer and the assistant's insert still wins, because the fold
// ranks person decisions first.
#pragma once

#include <optional>
#include <string_view>

#include "store/ledger/decisions.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// The founder's ruling, source "person", housekeeping 0; no note is NULL.
// Checks that the obligation exists and inserts under one hold of the lock,
// in one transaction: an obligation removed or re-keyed since the founder's
// view was read is refused with sentence::kNoLongerInLedger and nothing is
// written. "open" reopens; the founder's latest ruling always decides.
[[nodiscard]] Status rule_on_obligation(Store& store, const ObligationId& id, Verdict verdict,
                                        std::optional<std::string_view> note);

// The settle pass's closure: "done" by "ovel" with the quote that settled it.
// Checks neither existence nor earlier rulings (the caller asked
// accepts_automated_ruling; under one hold of the lock, through the Conn&
// forms, nothing can rule between the two).
[[nodiscard]] Status close_by_verification(Conn& conn, const ObligationId& id, std::string_view note);
[[nodiscard]] Status close_by_verification(Store& store, const ObligationId& id, std::string_view note);

// A housekeeping closure, "not_owed" by "ovel", of an obligation that restates
// an ask kept open under `survivor`; its note names the survivor
// (sentence::kDuplicateNote). Checks nothing: the callers decide what is a
// duplicate. The Conn& form runs in the caller's transaction.
[[nodiscard]] Status close_as_duplicate(Conn& conn, const ObligationId& id, const ObligationId& survivor);
[[nodiscard]] Status close_as_duplicate(Store& store, const ObligationId& id, const ObligationId& survivor);

// True while no readable person decision exists for the obligation, whatever
// that decision's verdict ("open" included); true for an obligation without
// decisions.
[[nodiscard]] Result<bool> accepts_automated_ruling(Conn& conn, const ObligationId& id);
[[nodiscard]] Result<bool> accepts_automated_ruling(Store& store, const ObligationId& id);

}  // namespace ovel::store
