// The argument schema of each tool, as sent to models on every road (the
// chat turn's function schemas and the local MCP server's inputSchema).
//
// Schemas are plain nlohmann::json objects, whose keys serialise in byte
// order; key order carries no meaning for the model. Arguments are never
// validated against them: each handler reads its own arguments leniently.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace ovel::tools {

// A fresh copy of the schema of the tool named exactly `name`: {"type":
// "object", "properties": {...}} with "required" only when an argument is
// required. Any other name (other letter case, a prefix, "", "delegate")
// gives the no-argument schema {"properties":{},"type":"object"}.
nlohmann::json parameters(std::string_view name);

}  // namespace ovel::tools
