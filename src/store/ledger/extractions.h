// The extraction record: every candidate claim the model produced, accepted
// and withheld alike, with the guard that dropped it, and the counts read from
// it and from the founder's dismissals.
//
// Without the withheld rows a change of the extraction prompt has no honest
// before-and-after signal, only a count of successes; the record therefore
// keeps the accepted denominator. Rows are only appended (the one-time-code
// scrub later rewrites the texts of rows that hold a code); which texts a row
// keeps is the caller's choice. The append takes the writer's lock; each read
// runs on one reader, so the two statements of a tally see one state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/ledger/decisions.h"
#include "store/store.h"
#include "text/id.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::store {

// A guard word and how many rows it rejected.
using GuardCount = std::pair<std::string, std::int64_t>;

struct ExtractionTally {
  std::int64_t accepted = 0;
  std::vector<GuardCount> dropped;  // most frequent guard first

  friend bool operator==(const ExtractionTally&, const ExtractionTally&) = default;
};

struct GuardWindow {
  std::string model;
  std::int64_t accepted = 0;
  std::int64_t judged = 0;          // this model's rows less those the anchor guard rejected
  std::vector<GuardCount> dropped;  // this model's rejections, most frequent first, anchor included

  friend bool operator==(const GuardWindow&, const GuardWindow&) = default;
};

// Per noise class of the evidence message, the obligations first seen in the
// window and how many of them a person ruled not owed. Not sent to the front
// end.
struct Lesson {
  std::string noise_class;  // "unknown" where the message has none
  std::int64_t dismissed = 0;
  std::int64_t total = 0;

  friend bool operator==(const Lesson&, const Lesson&) = default;
};

// {"accepted": n, "dropped": [[guard, n], ...]} and
// {"model", "accepted", "judged", "dropped"}, in that order.
void to_json(text::Json& j, const ExtractionTally& t);
void to_json(text::Json& j, const GuardWindow& w);

// One candidate claim as the triage pass records it. An absent text is NULL;
// `guard` is the rejecting guard's word, none for an accepted claim.
struct ExtractionRow {
  AccountId account;
  text::ChainId chain_id;
  std::optional<std::string> action_text;
  std::optional<std::string> evidence_quote;
  bool accepted = false;
  std::optional<std::string> guard;
  std::string model;
};

// Appends the row, stamped now_iso(). The Conn& form writes through the
// caller's hold (the triage pass's).
[[nodiscard]] Status record_extraction(Conn& conn, const ExtractionRow& row);
[[nodiscard]] Status record_extraction(Store& store, const ExtractionRow& row);

// The account's whole history: accepted rows, and withheld rows per guard
// (rows without a guard word are not counted).
[[nodiscard]] Result<ExtractionTally> extraction_tally(Store& store, const AccountId& account);

// Per model, over the rows written at or after `since` (RFC 3339, compared as
// text), the model with the most rows first.
[[nodiscard]] Result<std::vector<GuardWindow>> guard_window(Store& store, const AccountId& account,
                                                            std::string_view since);

// Over the account's obligations first seen at or after `since`, per noise
// class, most dismissals first; classes without a dismissal are left out. An
// obligation counts as dismissed once however many times the founder ruled it
// not owed, and whatever its standing now; the assistant's and housekeeping
// rulings do not count. Obligations whose evidence message is gone are not
// counted at all.
[[nodiscard]] Result<std::vector<Lesson>> lessons(Store& store, const AccountId& account, std::string_view since);

}  // namespace ovel::store
