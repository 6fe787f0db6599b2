// The cross-device sync pass: registers this computer, pushes the summaries
// and obligations that changed here, pulls what the founder's other
// computers wrote, and records the run (gensync::pass).
//
// Before the run, unrecorded: local-only mode says so and succeeds without
// touching the keychain or the index; no index fails; the stored session is
// looked for through the session seam (a keychain that did not answer fails,
// none succeeds). The outcome is the run's sentence, ok without trouble, and
// more only then.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

PassOutcome gensync(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
