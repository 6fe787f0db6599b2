// The eras pass: places summarised conversations into the founder's phases
// of work with the local model.
//
// One run: the index, the mail account, the local mail model (each failure
// declines the run), then eras::run for that account. Its outcome: "nothing
// new to place" (done, no model call), the unreadable answer (not done), or
// the counts, asking for another run soon when the batch of 8 was full.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

PassOutcome eras(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
