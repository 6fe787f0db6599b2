// The summarise pass: keeps every conversation's three-line summary current.
//
// One run: the index, the local mail model (its failure declines the run),
// then summarise::run over at most 20 conversations, or the work budget's
// bite when it is smaller. It never fails: every failure becomes the outcome.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// The most conversations one run summarises.
inline constexpr std::uint32_t kSummariseChains = 20;

PassOutcome summarise(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
