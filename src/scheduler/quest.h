// The quest pass: one tick of the quest runner, which starts a run of the
// earliest due quest when none is under way; its sentence is the outcome.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

PassOutcome quest(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
