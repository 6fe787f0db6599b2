// The Claude and Codex quest runs (see tool_run.h).
#include "quest_run/tool_run.h"

#include <fmt/format.h>

#include "model/cli/claude_parser.h"
#include "model/cli/codex.h"
#include "model/cli/codex_parser.h"
#include "model/cli/locate.h"
#include "model/cli/sentences.h"
#include "model/cli/stream_turn.h"
#include "rt/process.h"
#include "usage/usage.h"

namespace ovel::quests {
namespace {

namespace fs = std::filesystem;

// The bearer token the chat road hands the Codex tool; a quest run gets none.
constexpr std::string_view kMcpTokenVariable = "OVEL_MCP_TOKEN";
// A run streams for up to 40 minutes; its output is bounded well above
// what one run writes.
constexpr std::size_t kMaxOutput = std::size_t{512} << 20;

// Settings both tools share, applied last so that they replace whatever the caller's command held
// for these fields. Removing the variable matters when this program's own environment carries it,
// as the child would otherwise inherit it. The output bound works out at 536870912 bytes.
rt::Command quest_command(rt::Command cmd, const fs::path& folder) {
  cmd.cwd = folder;
  cmd.unset_env.emplace_back(kMcpTokenVariable);
  cmd.die_with_parent = true;
  cmd.max_output = kMaxOutput;
  cmd.max_line = cli::kMaxToolLine;
  return cmd;
}

}  // namespace

ToolRun run_claude(const fs::path& folder, std::span<const harness::ChatMessage> messages,
                   const std::optional<std::string>& model, const Events& events, std::chrono::milliseconds limit,
                   std::stop_token stop) {
  const claude::Transcript t = claude::render_transcript(messages);
  const auto bin = tools::claude_bin();
  rt::Command cmd;
  // The chat's own turn arguments, isolated and without an MCP server.
  cmd.argv = claude::turn_args(t.transcript, t.system, model, std::nullopt, true);
  // The program's name goes in front of the turn arguments. When the tool is not located, the bare
  // name is tried and the start itself decides, whereas run_codex returns a failure without
  // starting anything.
  cmd.argv.insert(cmd.argv.begin(), bin ? bin->string() : std::string("claude"));
  cmd.in = rt::Stdio::null;
  cmd = quest_command(std::move(cmd), folder);

  claude::Parser parser;
  bool finished = false;
  auto ran = rt::run_lines(
      cmd, {},
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) {
          // Notes whether the tool closed its turn, well or badly. If neither event came, an error
          // is added after the run.
          if (std::holds_alternative<harness::Done>(e) || std::holds_alternative<harness::Error>(e)) finished = true;
          events(e);
        }
      },
      limit, stop);
  if (!ran)
    return {ToolRun::End::failed, fmt::format(fmt::runtime(cli::sentence::kClaudeCannotStart), ran.error().why)};
  // Recorded before the end is looked at, so the tokens reported by a stopped or timed-out run are
  // kept as well; counts the tool never gave are 0.
  usage::record(providers::Provider::claude, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  // Stopped is tested first, so a run with both marks counts as aborted and not as a failure.
  if (ran->status.stopped) return {ToolRun::End::stopped, {}};
  if (ran->status.timed_out) return {ToolRun::End::timed_out, {}};
  // A tool that exits after some text but without a closing event would otherwise pass for a
  // complete run. The result is still End::normal; the caller learns of the failure through its
  // event sink.
  if (!finished) events(harness::Error{cli::claude_unfinished(ran->status, ran->err)});
  return {};
}

ToolRun run_codex(const fs::path& folder, std::span<const harness::ChatMessage> messages, const std::string& model,
                  const Events& events, std::chrono::milliseconds limit, std::stop_token stop) {
  const auto bin = codex::bin();
  if (!bin) return {ToolRun::End::failed, codex::problem().value_or(std::string(cli::sentence::kCodexNotFound))};
  const claude::Transcript t = claude::render_transcript(messages);
  // The system prompt travels in the arguments, and the folder is given twice: to the tool as an
  // argument and to the child as its working directory.
  rt::Command cmd = quest_command(codex::command(*bin, codex::turn_args(model, t.system, folder, true, std::nullopt)),
                                  folder);

  codex::Parser parser;
  auto ran = rt::run_lines(
      cmd, t.transcript,
      [&](std::string_view line) {
        for (harness::StreamEvent& e : parser.line(line)) events(e);
      },
      limit, stop);
  if (!ran)
    return {ToolRun::End::failed, fmt::format(fmt::runtime(cli::sentence::kCodexCannotStart), ran.error().why)};
  usage::record(providers::Provider::openai, providers::Flavour::cli, parser.input_tokens.value_or(0),
                parser.output_tokens.value_or(0));
  if (ran->status.stopped) return {ToolRun::End::stopped, {}};
  if (ran->status.timed_out) return {ToolRun::End::timed_out, {}};
  // Here the parser itself keeps track of the closing event, and its last error helps to word the
  // sentence.
  if (!parser.finished) events(harness::Error{cli::codex_unfinished(ran->status, parser.last_error, ran->err)});
  return {};
}

}  // namespace ovel::quests
