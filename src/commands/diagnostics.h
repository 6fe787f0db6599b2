// The diagnostics commands: read and clear the telemetry facts and the debug
// log of outbound calls, and record that the founder opened a view.
#pragma once

#include <cstdint>
#include <string>

#include "app/dispatch.h"
#include "text/time.h"

namespace ovel::commands::diagnostics {

void bind(app::Dispatcher& dispatcher, app::Application& app);

// The instant `days` whole days before `now`, in the store's form
// ("2026-02-22T09:15:02.123Z"), for fact_summary. A negative count lies in
// the future. A cutoff past what the form can write is clamped to
// "0001-01-01T00:00:00.000Z" or "9999-12-31T23:59:59.999Z", so a huge count
// either way answers every fact or none, and nothing overflows.
std::string days_before(text::Instant now, std::int64_t days);

}  // namespace ovel::commands::diagnostics
