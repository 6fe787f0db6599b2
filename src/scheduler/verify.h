// The verify pass: closes the obligations of the current mail account that
// a later message settled.
//
// One run: the index, the account (account_step.h), the local mail model,
// then settle::run over that one namespace on the local route with no
// sign-in. "{} closed of {} checked", or the reason it could not run.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

PassOutcome verify(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
