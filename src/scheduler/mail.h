// The mail pass: the first pass of every round and the way new mail enters
// the index in the background.
//
// In one run: the sweep of the directly read mailboxes (mailboxes.h, no
// event sink); a "synced" fact named "local" counting what they brought;
// outside local-only mode the hosted mailbox leg (the stored cloud session,
// then an incremental read of the hosted mailbox under a "synced" span named
// "incremental"); the trace export after a hosted read that was attempted;
// and the outcome by mail_says. It never fails: every failure becomes part
// of the sentence, and outside local-only mode a missing sign-in makes the
// run not ok while the mailboxes are still read.
//
// The reads keep to nine tenths of the pass's time-out, shared between the
// mailboxes and the hosted mailbox (mailboxes.h), so that the pass ends by
// itself with what it learned written rather than being stopped mid-read.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

PassOutcome mail(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
