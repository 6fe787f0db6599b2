// The triage pass: where the obligations of new mail are found.
//
// One run: the founder's addresses (no address, no run: without them no
// claim can be placed); whose move every obligation is, re-derived for those
// addresses (a failure is written to standard error and the run goes on);
// the local mail model; then triage::run over at most 12 conversations, or
// the work budget's bite when it is smaller, and the outcome by
// triage_says. It never fails: every failure becomes the outcome. A good
// reading (an ok outcome, also when nothing was kept) is followed by the
// filing run (file.h), whose sentence is added after " · ".
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// The most conversations one run reads.
inline constexpr std::uint32_t kTriageChains = 12;

PassOutcome triage(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
