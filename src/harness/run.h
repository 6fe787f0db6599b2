// The hand-over of a chat turn by its route: the local loop (registered
// under its run id while it runs), the paid routes' road, or the refusal of
// a turn that should have gone to the Ovel route from the chat view.
#pragma once

#include <stop_token>

#include "harness/turn.h"
#include "text/result.h"

namespace ovel::harness {

// Opens the workspace when it is given and not blank (the text unchanged);
// its sentence fails the call before any event. Then runs the turn on the
// route; answers a sentence only when the road itself fails.
[[nodiscard]] Status run(const RunParams& params, const Events& events, std::stop_token stop = {});

}  // namespace ovel::harness
