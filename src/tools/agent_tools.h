// create_agent: an agent hands a piece of work to a new agent one level
// below itself. The new agent is stored unapproved (it does not run until
// the founder approves it), cannot itself create agents, and runs on its
// maker's route and model. Its tier can never be above its maker's, and
// agents go at most two levels below the chief of staff.
#pragma once

#include "text/json.h"
#include "tools/outcome.h"
#include "tools/table.h"

namespace ovel::tools {

// Checks, in order: the store and an acting agent; the tier word (before
// anything else is read); a name; a remit; the maker's right; the depth; the
// tier against the maker's. The first that fails is the outcome and nothing
// is stored.
Outcome create_agent(const ToolContext& context, const text::Json& arguments);

}  // namespace ovel::tools
