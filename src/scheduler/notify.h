// The notify pass: reads the banner preferences and the local minute, runs
// the notification pass over the mail classified since the last run, hands
// each banner to the desktop's delivery unchanged, and words the report.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "notify/pass.h"
#include "scheduler/pass.h"
#include "scheduler/says.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// The outcome's figures of a notification pass report.
NotifyFigures figures_of(const notify::Report& report);

PassOutcome notify(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
