// The one-time alert sweep over stored classes.
//
// Machine mail classed notification or marketing that noise::alert reads as
// an actionable alert (a failed payment, an expiry, a failed run, a new
// order, a lead from a marketplace) is moved to transactional, the machine
// class that triage and the body-fetch queues take along with human mail.
// The marker noise.alerts_swept = "1" makes the sweep run once per index; it
// is written only after a complete pass, so a failed pass runs whole again
// next time, and the guarded update keeps a message from moving twice.
#pragma once

#include <cstdint>
#include <stop_token>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Answers how many messages moved to transactional; 0 without reading any
// mail when the marker is already "1". Reads sender, subject and intent
// only: alert wording that stands only in the body does not count. Every
// account's mail is swept. A stop of `stop` ends the call with "stopped" or
// "interrupted" and leaves the marker unset.
[[nodiscard]] Result<std::uint64_t> sweep_alerts(Store& store, std::stop_token stop = {});

}  // namespace ovel::store
