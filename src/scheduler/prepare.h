// The prepare pass: reply drafts, in the founder's voice, for what waits on
// the founder, for review only; nothing is sent.
//
// One run: the index, the account (account_step.h), the founder's own
// addresses, the local mail model, then prepared::run with a model call that
// names the resolved model on the local route with no sign-in.
// "{} drafted, {} unchanged, {} retired of {} waiting on you", "nothing
// waiting on you to draft for", or the reason it could not run.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "prepared/run.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// The model call handed to prepared::run: every request leaves with
// `model`, whatever it named, for model::execute on the local route at
// `base`.
prepared::ModelCall local_model_call(std::string base, std::string model);

PassOutcome prepare(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
