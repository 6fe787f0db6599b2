// The filing run after a good reading of the triage pass: the review of the
// assistant's own filings and the filing of what the founder surely owes, on
// the founder's cloud task list (filing_run/run.h).
//
// No run in local-only mode, nor without a mail account (an unreadable one
// included). The sentence to add to the triage outcome, or none when the run
// did not happen or has nothing to say. Never fails outward: every failure
// is a line on standard error or the run's own sentence.
#pragma once

#include <optional>
#include <stop_token>
#include <string>

#include "app/application.h"
#include "noise/owner.h"
#include "scheduler/pass.h"
#include "store/store.h"

namespace ovel::scheduler {

std::optional<std::string> file(app::Application& app, store::Store& store, const noise::Owner& owner,
                                std::stop_token stop);

// The outcome with the filing's sentence after " · "; ok and more as they were.
PassOutcome with_filing(PassOutcome outcome, const std::optional<std::string>& filed);

}  // namespace ovel::scheduler
