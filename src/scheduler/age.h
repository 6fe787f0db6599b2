// The age pass: the ledger's upkeep over every mailbox namespace (the
// human-mail re-check, the re-attribution of questions and promises, then
// the retirement of obligations after 21 days of silence).
//
// "{} retired" for one namespace, "{} retired across {} mailboxes" for
// several; while the human sweep still has mail to re-read, "{} retired, {}
// re-filed, more to re-read" with `more`, so the round brings it back soon;
// with no obligation anywhere yet, "no obligations indexed yet", a run that
// did its job.
#pragma once

#include <stop_token>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

// Obligations silent this many days are retired.
inline constexpr std::int64_t kSilentDays = 21;

PassOutcome age(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
