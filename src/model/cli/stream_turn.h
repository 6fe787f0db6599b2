// One whole turn on a command-line model tool: the conversation goes in (as
// the argument after `-p` for Claude, on standard input for Codex), the
// tool's streamed lines come back as StreamEvents on the channel as they are
// read, and the tool reaches the assistant's own tools through the local MCP
// endpoint when a link is given.
//
// Neither tool can ask a question, so both run with their own options that
// skip permission prompts. The child lives in its own process group and is
// ended whole when the call returns or `stop` is asked; the Claude run's MCP
// configuration file (which carries the bearer token) is deleted on every
// way out. Nothing here knows what the turn is for: a chat turn, a quest
// step or any other caller passes its conversation, model, folder and link.
//
//   claude::McpLink link{fmt::format("http://127.0.0.1:{}/mcp", *mcp::port()), token};
//   Status s = claude::stream_turn(events, conversation, model, folder, link, /*isolated=*/false, stop);
//
// The answer is a failure text only when the tool could not be run at all;
// a run that ended without finishing its turn sends an `error` event and
// succeeds. So does one that Ovel ended because it went past a bound: a
// line longer than cli::kMaxToolLine, more output in all than a turn may
// write, or longer than tools::tuning().turn.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "vocabulary/stream_event.h"
#include "rt/process.h"
#include "text/result.h"

namespace ovel::cli {

// The longest line of a tool's streamed JSON any reader holds: a line
// carries one event, a tool's result included (a file it read), so it may be
// large, but a line that never ends is a broken tool, and the run is ended
// there with a sentence.
inline constexpr std::size_t kMaxToolLine = std::size_t{64} << 20;

// The sentence of the `error` event for a turn the tool ended without
// finishing, when Ovel did not stop it: what Ovel ended it for when it passed
// a bound ("Ovel stopped Claude because it wrote a line longer than 64 MiB
// without ending it."), "out of capacity" when its standard error says so,
// else its exit code (-1 when it did not exit by itself) and the start of
// `err`.
std::string claude_unfinished(const rt::ExitStatus& status, std::string_view err);
// As for Claude; the detail is the parser's `last_error`, else `err`, and
// what codex::explain reads as "out of capacity", "not signed in" or a model
// not on the plan is said as such.
std::string codex_unfinished(const rt::ExitStatus& status, const std::optional<std::string>& last_error,
                             std::string_view err);

// Whether a tool's own words say it has run out of its plan's capacity.
bool out_of_capacity(std::string_view said);

}  // namespace ovel::cli

namespace ovel::claude {

// Where the tool reaches the assistant's tools for this turn, and the bearer
// token of the turn's session.
struct McpLink {
  std::string url;  // "http://127.0.0.1:{port}/mcp"
  std::string token;
};

// Where the events go; a send is never checked.
using Channel = std::function<void(const harness::StreamEvent&)>;

// The Claude tool's arguments for one streamed turn, in order: -p, the
// output options, the permission options, the system text (when not empty),
// the model, the configuration file, and the isolation options.
std::vector<std::string> turn_args(const std::string& transcript, const std::string& system,
                                   const std::optional<std::string>& model,
                                   const std::optional<std::filesystem::path>& mcp_config, bool isolated);

// Runs the turn on tools::claude_bin() (the bare name "claude" when there is
// none), in `folder`, else $HOME, else "/", standard input the null device.
// Books the parser's token counts on the claude command-line flavour.
[[nodiscard]] Status stream_turn(const Channel& events, std::span<const harness::ChatMessage> conversation,
                                 const std::optional<std::string>& model,
                                 const std::optional<std::filesystem::path>& folder,
                                 const std::optional<McpLink>& link, bool isolated, std::stop_token stop = {});

}  // namespace ovel::claude

namespace ovel::codex {

// Runs the turn on codex::bin() with codex::turn_args (the folder is
// `folder`, else codex::home()), the transcript on standard input and the
// link's token in OVEL_MCP_TOKEN. Books the parser's token counts on the
// openai command-line flavour.
[[nodiscard]] Status stream_turn(const claude::Channel& events, std::span<const harness::ChatMessage> conversation,
                                 std::string_view model, const std::optional<std::filesystem::path>& folder,
                                 const std::optional<claude::McpLink>& link, bool isolated, std::stop_token stop = {});

}  // namespace ovel::codex
