// Running one pass: the frame every run goes through, whoever asks for it
// (the loop, the pass-now command, the run after sign-in).
//
// In order: wait until no other run of the same pass is under way; mark the
// run begun (pass.{key}.began); open the pass's span (summarise, age,
// verify, chain and brief have one); run the body on a task of its own,
// raced against the pass's time-out and guarded against a throw; record the
// outcome (close the span, store::pass_ran, which also removes .began and,
// for a pass that reads mail, keeps the mailboxes' change mark read before
// the run started); and send "ovel://pass-ran" with [key, said] to the
// window.
//
// A body that throws is recorded at once as "it crashed: …"; one still
// running at its time-out is asked to stop and recorded as "it was still
// running after {} minutes and was stopped", and whatever it wrote stays
// written. The time-out ends the frame's wait, not the body: until that
// body has ended, the next run of the same pass waits, so two runs of one
// pass never race each other's cursors or files.
//
// With the index not open the body still runs (it reports that itself),
// nothing is written or recorded, and the event is still sent. Failures of
// the bookkeeping are ignored; the caller always gets an outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"
#include "store/store.h"
#include "telemetry/event.h"
#include "telemetry/run.h"

namespace ovel::scheduler {

inline constexpr std::string_view kPassRanEvent = "ovel://pass-ran";

// Runs the pass once through the frame and answers its outcome. Blocks the
// calling thread for the whole run (at most the pass's time-out, plus the
// wait for an earlier run of the same pass to end).
PassOutcome perform(app::Application& app, Pass pass, const RunContext& context = {});

// The same frame, answering only the sentence (the pass-now command and the
// run after sign-in).
std::string force(app::Application& app, Pass pass);

// The span event of a pass: summarised, aged, verified, chained, briefed;
// none for the others.
std::optional<telemetry::Event> span_event(Pass pass);

// Closes a run's span: as itself when the outcome is ok, else as
// command_failed named after telemetry::classify of the sentence.
void close_pass_span(telemetry::Run span, store::Store& store, const PassOutcome& outcome);

// Waits up to `limit` until no run of `pass` is under way (a timed-out body
// still winding down included); true when none is.
bool settle(Pass pass, std::chrono::nanoseconds limit);

}  // namespace ovel::scheduler
