// The store side of filing: the obligations that may be filed with every fact
// the filing rules need, the classification of an account's obligations into
// filing kinds, the set the founder's choices hide, the kinds view, and the
// storing of one choice.
//
// Each read takes its own hold: the candidates' query, the correspondents,
// the ask rows and each candidate's decisions are separate reads, so the
// flags are not one snapshot. Nothing is cached; every call classifies
// afresh. A failed step fails the whole operation with its sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filing/candidate.h"
#include "filing/kinds.h"
#include "noise/owner.h"
#include "store/ledger/decisions.h"
#include "store/mail/correspondents.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"

namespace ovel::store {

inline constexpr std::string_view kFilingChoicesKey = "filing.choices";
inline constexpr std::string_view kChoiceNotOffered = "That choice is not offered for this kind of ask.";

// The account's candidates, in the query's order (the filing run sorts
// them); `window_start` is RFC 3339 text in the store's form. No rows: the
// empty list, and nothing else is read.
[[nodiscard]] Result<std::vector<filing::Candidate>> filing_candidates(Store& store, const AccountId& account,
                                                                     std::string_view window_start);

// Every obligation of the account with its filing kind (none where no kind
// fits). An obligation whose evidence message left the index is classified
// with an empty sender and subject, no noise class and no direction.
using AskKinds = std::unordered_map<ObligationId, std::optional<filing::Kind>>;
[[nodiscard]] Result<AskKinds> ask_kinds(Store& store, const AccountId& account);

// The ids whose kind's effective choice is hide. When no kind is hidden,
// the empty set without classifying anything.
using HiddenSet = std::unordered_set<ObligationId>;
[[nodiscard]] Result<HiddenSet> hidden_by_choice(Store& store, const AccountId& account);

// hidden_by_choice() asked of one obligation at a time, on a connection the
// caller holds: the ledger pages ask it only of the entries they walk past.
// It answers what membership in that set answers. The founder's
// correspondents, which only some kinds turn on, are read the first time an
// answer turns on them.
class HiddenKinds {
 public:
  // The choices and the founder's addresses, read through `store` (so before
  // the caller takes its hold).
  [[nodiscard]] static Result<HiddenKinds> load(Store& store);
  // False: no kind is hidden, and hidden() answers false without reading.
  bool hides_any() const { return choices_.hides_any(); }
  // Whether the obligation with this rowid is of a hidden kind; false when
  // there is no such obligation.
  [[nodiscard]] Result<bool> hidden(Conn& conn, std::int64_t rowid);

 private:
  HiddenKinds(filing::Choices choices, std::vector<std::string> owner)
      : choices_(std::move(choices)), owner_(std::move(owner)) {}
  filing::Choices choices_;
  noise::Owner owner_;
  std::optional<Stmt> row_;
  std::optional<AddressSet> correspondents_;
};

// The filing-kinds view: per kind its choices and the open and
// assistant-added counts over the ledger (settled entries left out), and the
// open entries without a task that no kind fits.
[[nodiscard]] Result<filing::KindsView> filing_kinds(Store& store, const AccountId& account);

// Stores one choice explicitly; theirs → add is refused with
// kChoiceNotOffered and nothing is written. The read and the write of
// "filing.choices" are one transaction under one hold of the writer's lock,
// so two changes made at once both survive.
[[nodiscard]] Status set_filing_choice(Store& store, filing::Kind kind, filing::Choice choice,
                                       std::stop_token stop = {});

}  // namespace ovel::store
