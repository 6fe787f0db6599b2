// The local MCP server: JSON-RPC 2.0 over plain HTTP POST on
// http://127.0.0.1:{port}/mcp, every request tied to its turn by the bearer
// token of a live session. It answers initialize, ping, tools/list and
// tools/call (the session's toolset, assembled afresh for every request,
// less ask_claude and search_web), and takes notifications without acting
// on them. Started once at set-up; serves until the program ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/session.h"
#include "text/json.h"
#include "text/result.h"
#include "tools/table.h"

namespace ovel::app {
class Application;
}

namespace ovel::mcp {

inline constexpr std::size_t kMaxBody = 2'097'152;

// Keeps the application (the first one given), binds 127.0.0.1 and starts
// serving: every connection is read on one thread of its own, and each
// request, once it has arrived whole, is answered on a bounded pool of
// workers, so a client that never finishes sending holds no worker
// (mcp/connections.h). Returns once bound (or not). Without a
// port, one line "mcp: could not bind: …" goes to standard error, port()
// stays empty and the program goes on: command-line turns then run without
// the assistant's tools.
void serve(app::Application& app);

// Stops the listener and forgets the application and the port, so that the
// next serve() starts over. For tests, between cases, once no request is
// under way; the program never calls it.
void stop();

// The port the server listens on, once it is bound.
std::optional<std::uint16_t> port();

// The port the first serve() binds instead of a free one (0: a free one),
// so that a test can hold it and see the failed bind.
void set_bind_port(std::uint16_t port);

struct Reply {
  int status = 200;
  std::string body;  // JSON, keys in ascending order; empty for a notification
};

// One POST to /mcp: the Authorization header's value (none when absent) and
// the whole body. A body of more JSON values than any request holds
// (65,536), or whose id takes more than 1 KiB written out, is answered
// 400 {}, as one that does not read.
Reply post_mcp(const std::optional<std::string>& authorization, std::string_view body);

// The method table; the result or the failure text.
Result<nlohmann::json> respond(const Session& session, std::string_view method, const text::Json& params);

// The listed form of one function schema, or none (not text, ask_claude,
// search_web).
std::optional<nlohmann::json> mcp_tools(const nlohmann::json& schema);

}  // namespace ovel::mcp
