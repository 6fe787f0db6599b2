// The body of a stand-in for the Claude command-line tool in a streamed
// turn, for a testkit::ScriptTool (python3 does the work):
//
//   testkit::write_file(script, testkit::fake_claude_turn(record));
//   claude.set_body("exec /usr/bin/python3 " + testkit::shell_quote(script.string()) + " \"$@\"");
//
// Given --mcp-config, it keeps a copy of the file's text and lists the MCP
// server's tools through it, as the real tool does (initialize, then
// tools/list, with the file's Authorization header). It writes
// {"config": TEXT, "tools": [NAMES]} (each member only when there was a
// file) to `record`, then streams the answer "Hello" in the deltas "Hel" and
// "lo" and a result line with 7 + 3 input and 2 output tokens.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/script_tool.h"
#include "text/json.h"

namespace ovel::testkit {

inline std::string fake_claude_turn(const std::filesystem::path& record) {
  return R"(import json, sys, urllib.request
args = sys.argv[1:]
seen = {}
if "--mcp-config" in args:
    cfg = open(args[args.index("--mcp-config") + 1]).read()
    seen["config"] = cfg
    server = json.loads(cfg)["mcpServers"]["ovel"]
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    def call(i, method):
        body = json.dumps({"jsonrpc": "2.0", "id": i, "method": method, "params": {}}).encode()
        headers = dict(server["headers"], **{"Content-Type": "application/json"})
        req = urllib.request.Request(server["url"], data=body, headers=headers)
        return json.load(opener.open(req, timeout=20))
    call(1, "initialize")
    seen["tools"] = [t["name"] for t in call(2, "tools/list")["result"]["tools"]]
json.dump(seen, open()" +
         shell_quote(record.string()) + R"(, "w"))
def say(x):
    print(json.dumps(x), flush=True)
say({"type": "system", "subtype": "init"})
for piece in ["Hel", "lo"]:
    say({"type": "stream_event", "event": {"type": "content_block_delta", "delta": {"type": "text_delta", "text": piece}}})
say({"type": "result", "subtype": "success", "is_error": False, "result": "Hello",
     "usage": {"input_tokens": 7, "cache_read_input_tokens": 3, "output_tokens": 2}})
)";
}

// A quest run's hand-over that reports the quest done.
inline constexpr std::string_view kQuestDoneHandover =
    "Made the page.\n## What I did\nWrote index.html\n## What I found\nNothing odd\n## Blocked on\nNothing\n"
    "## Next Action\nShow the founder\nQUEST: DONE\n";

// The body of a stand-in Claude tool (a ScriptTool) that streams `text` as one
// text delta, then a successful result line.
inline std::string claude_says(std::string_view text) {
  const text::Json delta = {
      {"type", "stream_event"},
      {"event", {{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", text}}}}}};
  const std::string result =
      R"({"type":"result","is_error":false,"result":"ok","usage":{"input_tokens":1,"output_tokens":2}})";
  return "printf '%s\\n' " + shell_quote(delta.dump()) + " " + shell_quote(result);
}

}  // namespace ovel::testkit
