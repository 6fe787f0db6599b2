// The scheduler loop: the one long-lived background task that keeps the
// passes moving.
//
// It sleeps (20 s), then runs rounds for ever. A round visits the passes in
// round order; a pass runs when it has a body, when (chain) a window is
// open, when the index is open, when it is due and when the work budget
// admits it, through perform (frame.h), with the bite admission granted.
// After the round: the budget's after-sweep, housekeeping of the index at
// the end of the first round and then at the end of the first round an hour
// or more after the last, the idle WAL checkpoint, the index's page caches
// emptied and the allocator's free pages handed back (the window at rest
// holds no more than it needs), and a pause (30 s). Skipping a pass records
// nothing. No failure of a pass, the store or a seam ends the loop.
//
// Due: pass.{key}.at unreadable → not this round; absent or not an instant →
// due; else due once the whole seconds since it reach the spacing: 30 s
// when the pass asked for more, else its interval, except mail, which is due
// after 120 s while bodies wait to be fetched and the machine is not on
// battery. A pass that reads mail whose last run the mail overtook (a
// mailbox connected, or its first mail come in, since that run started;
// pass.h), or whose last run failed on a model server that answers again,
// is due at once; one whose runs over the present mail failed in a way
// that can pass by itself is due again after at most 20 minutes, and at its
// own spacing once it failed so twice in a row (retry.h). The brief
// instead: from 06:00 local time, unless today's brief is current (and no
// run since the mail changed has failed to replace it) or settled, the mail
// pass wants more, a retry time lies ahead, a failed run finished less than
// its wait ago (20 minutes, doubled for each failure alike; none once the
// model server it failed on answers again), or, on the day new mail came
// in, triage has yet to read the conversations of the brief's window.
//
// Times come from rt::clock() (the monotonic reading for housekeeping), the
// sleeps and time-outs from the installed seams (seams.h).
#pragma once

#include <stop_token>
#include <string>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"
#include "store/store.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::scheduler {

// Runs for ever.
[[noreturn]] void run(app::Application& app);

// The loop, ending when `stop` is asked or a sleep of the seams answers
// false (tests end it so).
void run_rounds(app::Application& app, std::stop_token stop);

// One housekeeping of the index; a failure is recorded as a command_failed
// fact named after its class, and nothing more.
void housekeep(app::Application& app);

// Whether a pass other than the brief is due now. Fails when pass.{key}.at
// cannot be read. Reads the power and the body queue only for mail.
[[nodiscard]] Result<bool> due(store::Store& store, Pass pass, const Seams& seams);

// The brief's gate at the local time `now`.
bool brief_due(const BriefDue& state, const text::LocalTime& now);

// What a stale status row says of the pass's next run: that it runs again
// soon (over the new mail, or, for a pass that asks the local model server,
// now that the server answers again), or why it waits: the brief's gate
// (before 06:00, another computer writing or done with today's brief,
// today's brief written, the mail pass or triage still reading, a failure
// within its wait), or the work budget, as it would answer now (paused, low
// battery, on battery, the model resting).
std::string next_run(store::Store& store, Pass pass);

// Whether a message of a connected mailbox waits for its body (neither
// stored nor fetched yet); false when the question cannot be asked.
bool bodies_queued(store::Store& store);

}  // namespace ovel::scheduler
