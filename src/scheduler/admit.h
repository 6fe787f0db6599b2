// The loop's question to the work budget before each pass: run, run with a
// bite of the queue, or wait for a later round.
//
// Free passes run without the budget being consulted. A budgeted pass runs
// when the index is not open (it reports that itself), and so does a brief
// whose action is not routed to the local model; every other budgeted pass
// is the budget's to decide (budget/admit.h) at the clock's present with the
// power of the installed seams.
#pragma once

#include "app/application.h"
#include "budget/memory.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

Admission admit(app::Application& app, Pass pass, budget::Memory& memory = budget::memory());

}  // namespace ovel::scheduler
