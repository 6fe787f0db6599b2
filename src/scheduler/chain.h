// The chain pass: wakes the task run-chains whose next run is due, at most
// three a run, by leasing each for 600 s and telling the window
// ("ovel://chain-due", the task id as a JSON string). A chain another holder
// has leased is left alone; the lease keeps two runs from waking one chain
// twice within its 600 s.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "app/application.h"
#include "scheduler/pass.h"
#include "scheduler/seams.h"

namespace ovel::scheduler {

inline constexpr std::string_view kChainDueEvent = "ovel://chain-due";
inline constexpr std::int64_t kChainsPerRun = 3;
inline constexpr std::chrono::seconds kChainLease{600};

PassOutcome chain(app::Application& app, const RunContext& context, std::stop_token stop);

}  // namespace ovel::scheduler
