// The after-sweep: once budgeted work has finished and the machine has gone
// quiet, the local model server is asked to unload the mail models so that
// they hold no memory while nothing needs them.
//
// The sweep is owed from the first budgeted pass that finishes until the
// first round-end at which it can be done: not in a round in which a
// budgeted pass ran, and not while the last admission found the model too
// busy (resting). When a local model call was recorded after the budgeted
// work finished, other work uses the model: the sweep is forgiven and the
// models stay loaded. A server that cannot be reached, or answers nonsense,
// leaves the models as they are and the sweep counts as done. Nothing is
// reported.
#pragma once

#include <stop_token>
#include <string_view>

#include "budget/memory.h"
#include "store/store.h"

namespace ovel::budget {

// At the end of a round of the loop; `base` is the local model server's
// address, `ran_budgeted` whether a budgeted pass ran in the round.
void after_sweep(store::Store& store, Memory& memory, std::string_view base, bool ran_budgeted,
                 std::stop_token stop = {});

// Asks the server at `base` (only one on this machine) which models it has
// loaded, then to unload each mail model among them (keep_alive 0), one
// after another; every answer is ignored. Each request is bounded by 5 s.
void release(std::string_view base, std::stop_token stop = {});

}  // namespace ovel::budget
