// The filing step of the triage pass: the review of the assistant's own
// filings, then the filing of what the founder surely owes.
//
// The review takes back, at most 3 a run, the standing filings whose ask has
// since turned conditional (an offer, or gated on the founder acting first),
// unless the founder ruled on the obligation: a link is only undone; a task
// the assistant created is dismissed on the list only while the founder has
// not changed it (its updated_at is still the version filed, and the list
// checks it again), else only the claim on it is dropped.
//
// The run files what choose() accepts: a match on the list is linked (or
// held already_handled when it is closed), anything else is created, at most
// 3 a run and 10 in any 24 hours (counting the assistant's created tasks,
// undone ones included; links are free). A task created in the run is on the
// list for the later candidates. Store reads and writes are made directly on
// the caller's thread; desk calls one after another.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "filing/tasks.h"
#include "filing_run/desk.h"
#include "noise/owner.h"
#include "store/store.h"
#include "text/id.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::filing {

inline constexpr std::string_view kConditionalReason = "ovel:conditional";
inline constexpr std::string_view kPersonReason = "person";

inline constexpr std::uint64_t kAddedPerRun = 3;
inline constexpr std::uint64_t kAddedPerDay = 10;
inline constexpr std::uint64_t kTakenBackPerRun = 3;
inline constexpr std::chrono::seconds kDay{86'400};

// The number of filings taken back. A task that cannot be read or dismissed
// is written to standard error and left for a later run; a store failure
// (reading the filings, or any undo) fails the whole review, undos already
// made staying made.
[[nodiscard]] Result<std::uint64_t> retract(store::Store& store, Desk& desk, std::stop_token stop = {});

// One filing run for the account at `now`; `taken_back` only goes into the
// report. A store or desk failure ends the run with its sentence; what was
// created and recorded before it stays.
[[nodiscard]] Result<Report> run(store::Store& store, Desk& desk, const text::AccountId& account,
                                 const noise::Owner& owner, text::Instant now, std::uint64_t taken_back,
                                 std::stop_token stop = {});

// The review, then the run, as the triage pass runs them: the text to add to
// the pass's sentence (empty for nothing to say). Failures go to standard
// error; a failed run says kTaskListUnreachable. Never fails.
std::string step(store::Store& store, Desk& desk, const text::AccountId& account, const noise::Owner& owner,
                 text::Instant now, std::stop_token stop = {});

}  // namespace ovel::filing
