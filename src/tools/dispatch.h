// The one way a tool call runs, on the chat turn's road and the MCP road
// alike: the offer test, the gate of the tool's group, its handler.
//
// Nothing escapes: a tool not offered, a gate not met, a handler that throws
// all come back as an Outcome with ok false. The handler's outcome is passed
// on unchanged; truncation and fencing are the callers'.
#pragma once

#include <stop_token>
#include <string_view>

#include "text/json.h"
#include "tools/outcome.h"
#include "tools/table.h"

namespace ovel::tools {

// Runs the call when `name` is one of the toolset's names byte for byte.
// Otherwise "`{name}` is not available to this agent (tier `{tier}`)". A name
// offered whose group's gate is not met (no store, no sign-in, no calendar
// scope, no folder) ends in "`{name}` needs an attached folder" without a
// folder, "there is no tool called `{name}`" with one. Handlers that reach a
// server or a child process take `stop`.
Outcome dispatch_raw(const Toolset& toolset, const ToolContext& context, std::string_view name,
                     const text::Json& arguments, std::stop_token stop = {});

}  // namespace ovel::tools
